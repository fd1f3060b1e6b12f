// Command-line handling shared by the benchmark programs.
#ifndef GLOWCAM_BENCH_ARGS_H
#define GLOWCAM_BENCH_ARGS_H

#include <cstring>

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

#endif
