// A console reporter that also keeps every result, and after the run
// prints each measured figure next to its baseline with their ratio.
#ifndef GLOWCAM_BENCH_RATIO_REPORT_H
#define GLOWCAM_BENCH_RATIO_REPORT_H

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// One line of the ratio table: a paired benchmark (paired.h), by its name
// without the time suffix, and what its baseline is. goal: the ratio
// figure / baseline aimed at, 0 for none.
struct ratio_row {
    std::string section;
    std::string name;
    std::string baseline;
    double goal;
};

// One line of the per-frame table: a benchmark and the counters shown.
struct counter_row {
    std::string section;
    std::string name;
};

class ratio_reporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override;

    // Median real time per iteration in nanoseconds over the repetitions;
    // < 0 when not run.
    double median_ns(const std::string &name) const;
    // The figure's time per iteration in nanoseconds: the figure_us counter
    // of a paired benchmark, else its median time; < 0 when not run.
    double figure_ns(const std::string &name) const;
    // The counter of the benchmark (its median over repetitions, or its
    // last run); `missing` when absent.
    double counter(const std::string &name, const std::string &key, double missing) const;

    // Prints the ratio table, then for each counter row the benchmark's
    // time per frame, frames per second and the listed counters.
    void print_summary(const std::vector<ratio_row> &ratios, const std::vector<counter_row> &frames,
                       const std::vector<std::string> &counter_keys) const;

    // Runs that ended in an error, other than those whose message begins
    // "not measured": a figure that the built backend cannot give.
    int errors() const { return errors_; }

  private:
    int errors_ = 0;
    std::map<std::string, std::vector<double>> times_ns_;
    std::map<std::string, double> median_ns_;
    std::map<std::string, benchmark::UserCounters> counters_;
};

#endif
