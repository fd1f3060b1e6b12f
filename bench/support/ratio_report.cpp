/*
 * Collects results while the benchmarks run and turns them into two tables afterwards. ReportRuns
 * passes each batch to the console output, then files times and counters under the benchmark's
 * function name, with times in nanoseconds. print_summary looks its rows up by that same name
 * through figure_ns and counter, so it has to come after the run; rows without a measurement are
 * left out.
 */
#include "ratio_report.h"

#include <algorithm>
#include <cstdio>

namespace
{
double to_ns(double value, benchmark::TimeUnit unit)
{
    switch (unit) {
    case benchmark::kNanosecond:
        return value;
    case benchmark::kMicrosecond:
        return value * 1e3;
    case benchmark::kMillisecond:
        return value * 1e6;
    case benchmark::kSecond:
        return value * 1e9;
    }
    return value;
}

// Each branch fills 13 characters, which keeps the columns aligned. Units change at 10 us and 10
// ms: 9500 prints as 9500 ns, 25000 as 25.0 us. A negative time means unknown and prints a dash.
void print_time(double ns)
{
    if (ns < 0)
        std::printf(" %12s", "-");
    else if (ns < 1e4)
        std::printf(" %9.0f ns", ns);
    else if (ns < 1e7)
        std::printf(" %9.1f us", ns / 1e3);
    else
        std::printf(" %9.2f ms", ns / 1e6);
}
} // namespace

void ratio_reporter::ReportRuns(const std::vector<Run> &runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        // rfind from position 0 is a prefix test. Failed runs of either kind are then skipped, so
        // their times enter no median.
        if (run.error_occurred && run.error_message.rfind("not measured", 0) != 0)
            ++errors_;
        if (run.error_occurred)
            continue;
        const std::string &name = run.run_name.function_name;
        if (run.run_type == Run::RT_Aggregate) {
            // With repetitions, the median of the library's own aggregates.
            if (run.aggregate_name == "median") {
                median_ns_[name] = to_ns(run.GetAdjustedRealTime(), run.time_unit);
                counters_[name] = run.counters;
            }
            continue;
        }
        if (run.iterations == 0)
            continue;
        times_ns_[name].push_back(to_ns(run.GetAdjustedRealTime(), run.time_unit));
        // Once a median aggregate is stored, a single run must not replace its counters.
        if (!median_ns_.count(name))
            counters_[name] = run.counters;
    }
}

double ratio_reporter::median_ns(const std::string &name) const
{
    auto m = median_ns_.find(name);
    if (m != median_ns_.end())
        return m->second;
    auto it = times_ns_.find(name);
    if (it == times_ns_.end() || it->second.empty())
        return -1;
    // Sorts a copy, since the stored times are const here. An even count averages the middle two:
    // 4, 1, 3, 2 gives 2.5.
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ratio_reporter::figure_ns(const std::string &name) const
{
    double t = median_ns(name);
    if (t < 0)
        return t;
    // A paired benchmark's own time covers figure and baseline together, so the counter, in
    // microseconds, takes precedence.
    double f = counter(name, "figure_us", -1);
    return f >= 0 ? f * 1e3 : t;
}

double ratio_reporter::counter(const std::string &name, const std::string &key,
                               double missing) const
{
    auto it = counters_.find(name);
    if (it == counters_.end())
        return missing;
    auto c = it->second.find(key);
    return c == it->second.end() ? missing : c->second.value;
}

void ratio_reporter::print_summary(const std::vector<ratio_row> &ratios,
                                   const std::vector<counter_row> &frames,
                                   const std::vector<std::string> &counter_keys) const
{
    std::printf("\n%-11s %-22s %12s  %-30s %12s %7s %s\n", "figure", "measured", "time", "baseline",
                "time", "ratio", "goal");
    for (const ratio_row &r : ratios) {
        double f = figure_ns(r.name);
        if (f < 0)
            continue;
        // The default scales to -1, which print_time shows as a dash.
        double b = counter(r.name, "baseline_us", -1e-3) * 1e3;
        double ratio = counter(r.name, "ratio", -1);
        std::printf("%-11s %-22s", r.section.c_str(), r.name.c_str());
        print_time(f);
        std::printf("  %-30s", r.baseline.c_str());
        print_time(b);
        if (ratio > 0)
            std::printf(" %6.3fx", ratio);
        else
            std::printf(" %7s", "-");
        // With a goal set, an absent or zero ratio counts as missed.
        if (r.goal > 0)
            std::printf(" <=%.2fx %s", r.goal, ratio > 0 && ratio <= r.goal ? "met" : "missed");
        std::printf("\n");
    }

    bool header = false;
    for (const counter_row &r : frames) {
        double t = figure_ns(r.name);
        if (t < 0)
            continue;
        // Printed at the first measured row, so an empty table gets no header.
        if (!header) {
            std::printf("\n%-11s %-22s %12s %9s", "figure", "measured", "per frame", "fps");
            for (const std::string &k : counter_keys)
                std::printf(" %14s", k.c_str());
            std::printf("\n");
            header = true;
        }
        std::printf("%-11s %-22s", r.section.c_str(), r.name.c_str());
        print_time(t);
        // Nanoseconds per frame to frames per second: 4e6 gives 250.0.
        std::printf(" %9.1f", 1e9 / t);
        for (const std::string &k : counter_keys) {
            double v = counter(r.name, k, -1);
            if (v < 0)
                std::printf(" %14s", "-");
            else
                std::printf(" %14.2f", v);
        }
        std::printf("\n");
    }
}
