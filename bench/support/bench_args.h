// Command-line handling shared by the benchmark programs.
#ifndef GLOWCAM_BENCH_ARGS_H
#define GLOWCAM_BENCH_ARGS_H

#include <cstring>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

// Removes every `flag` from argv (argc shrinks to match) and tells whether
// there was one, so that the rest can go to benchmark::Initialize.
inline bool bench_take_flag(int &argc, char **argv, const char *flag)
{
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], flag) == 0)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return found;
}

// The opening every benchmark program shares: takes --smoke out of argv
// into `smoke`, has OpenCV (here and inside the backend) work on the
// calling thread alone, so that every figure is a one-core figure, and
// hands the rest to Google Benchmark. False when a flag is left that
// neither knows.
inline bool bench_start(int &argc, char **argv, bool &smoke)
{
    smoke = bench_take_flag(argc, argv, "--smoke");
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    return !benchmark::ReportUnrecognizedArguments(argc, argv);
}

#endif
