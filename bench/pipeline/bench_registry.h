// How the pipeline benchmarks are registered: every benchmark measures
// real time, and each area adds the rows of the summary it feeds.
#ifndef GLOWCAM_BENCH_REGISTRY_H
#define GLOWCAM_BENCH_REGISTRY_H

#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ratio_report.h"

struct bench_registry {
    bool smoke = false; // one iteration each: proves the program runs, measures nothing
    std::vector<ratio_row> ratios;
    std::vector<counter_row> frames;

    // A benchmark timed by the library (real time), or by itself (manual).
    benchmark::internal::Benchmark *add(const std::string &name,
                                        std::function<void(benchmark::State &)> fn,
                                        bool manual_time = false);
    // A figure and its baseline in one loop (paired.h), with its summary lines.
    benchmark::internal::Benchmark *add_paired(const std::string &section, const std::string &name,
                                               const std::string &baseline, double goal,
                                               std::function<void(benchmark::State &)> fn);
};

void register_handover(bench_registry &reg);
void register_conversions(bench_registry &reg);
void register_backend(bench_registry &reg);
void register_end_to_end(bench_registry &reg);
void register_filter(bench_registry &reg);

// Stops the engine of the loaded module and shuts libobs down, if started.
void end_to_end_finish(void);
// Shuts libobs down if the filter part started it.
void filter_finish(void);

#endif
