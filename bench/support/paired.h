// A figure and its baseline measured in the same loop: each iteration runs
// both, in alternating order, each timed on its own, so that whatever the
// machine does meanwhile weighs on both alike. The benchmark's own time is
// that of both together (so that the run length covers both); the counters
// carry the figure's time, the baseline's time, their ratio, and the heap
// blocks handed out while the figure ran.
#ifndef GLOWCAM_BENCH_PAIRED_H
#define GLOWCAM_BENCH_PAIRED_H

#include <chrono>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"

template <class Baseline, class Figure, class Between>
void run_paired(benchmark::State &state, Baseline baseline, Figure figure, Between between)
{
    using clock = std::chrono::steady_clock;
    double baseline_s = 0, figure_s = 0;
    uint64_t caller_blocks = 0, other_blocks = 0;
    bool figure_first = false;
    for (auto _ : state) {
        figure_first = !figure_first;
        double spans[2] = {};
        for (int step = 0; step < 2; ++step) {
            const bool fig = (step == 0) == figure_first;
            alloc_mark mark = alloc_mark_now();
            auto t0 = clock::now();
            if (fig)
                figure();
            else
                baseline();
            auto t1 = clock::now();
            if (fig) {
                caller_blocks += alloc_since_this_thread(mark);
                other_blocks += alloc_since_other_threads(mark);
            }
            spans[fig ? 1 : 0] = std::chrono::duration<double>(t1 - t0).count();
        }
        between();
        baseline_s += spans[0];
        figure_s += spans[1];
        state.SetIterationTime(spans[0] + spans[1]);
    }
    using benchmark::Counter;
    const double n = double(state.iterations());
    if (n > 0) {
        state.counters["figure_us"] = figure_s / n * 1e6;
        state.counters["baseline_us"] = baseline_s / n * 1e6;
        state.counters["ratio"] = baseline_s > 0 ? figure_s / baseline_s : 0;
    }
    if (alloc_counter_enabled()) {
        state.counters["allocs_caller"] = Counter(double(caller_blocks), Counter::kAvgIterations);
        state.counters["allocs_others"] = Counter(double(other_blocks), Counter::kAvgIterations);
    }
}

template <class Baseline, class Figure>
void run_paired(benchmark::State &state, Baseline baseline, Figure figure)
{
    run_paired(state, baseline, figure, [] {});
}

#endif
