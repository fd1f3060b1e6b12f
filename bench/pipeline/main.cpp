// The pipeline benchmarks: every figure of a frame's road through the
// engine, each next to a baseline measured in the same run, and a summary
// of the ratios at the end.
//
//   glowcam_pipeline_bench [--smoke] [benchmark flags]
//
// OpenCV runs single-threaded throughout (bench_start).
// --smoke runs every benchmark for one iteration, to show the program
// works; its times mean nothing.

#include "alloc_counter.h"
#include "bench_args.h"
#include "bench_registry.h"

benchmark::internal::Benchmark *bench_registry::add(const std::string &name,
                                                    std::function<void(benchmark::State &)> fn,
                                                    bool manual_time)
{
    auto *b = benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State &s) { fn(s); });
    if (manual_time)
        b->UseManualTime();
    else
        b->UseRealTime();
    b->Unit(benchmark::kMicrosecond);
    if (smoke)
        b->Iterations(1);
    return b;
}

benchmark::internal::Benchmark *
bench_registry::add_paired(const std::string &section, const std::string &name,
                           const std::string &baseline, double goal,
                           std::function<void(benchmark::State &)> fn)
{
    auto *b = benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State &s) { fn(s); });
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
    if (smoke)
        b->Iterations(1);
    ratios.push_back({section, name, baseline, goal});
    frames.push_back({section, name});
    return b;
}

int main(int argc, char **argv)
{
    bench_registry reg;
    if (!bench_start(argc, argv, reg.smoke))
        return 1;

    register_handover(reg);
    register_conversions(reg);
    register_backend(reg);
    register_end_to_end(reg);
    register_filter(reg);
    register_live(reg);

    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary(reg.ratios, reg.frames,
                           {"allocs_caller", "allocs_others", "allocs_libobs", "peak_rss_MiB"});
    live_print_summary();
    end_to_end_finish();
    filter_finish();
    if (!alloc_counter_enabled())
        std::printf("\n(allocation counting is off in sanitizer builds)\n");
    benchmark::Shutdown();
    // A smoke run fails when any benchmark could not run.
    return reg.smoke && reporter.errors() > 0 ? 1 : 0;
}
