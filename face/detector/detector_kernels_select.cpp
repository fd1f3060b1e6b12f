// Which kernels run: the preferred instruction set the processor has, found
// with the compiler's own CPU query (no inline assembly of ours).
#include <cstring>

#include "detector_plan.h"

namespace
{

struct candidate {
    const detector_kernels *(*get)();
    bool (*runs)();
};

#ifdef DETECTOR_KERNELS_X86
bool has_avx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}
bool has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif
bool always()
{
    return true;
}

// In order of preference: the widest set the processor has, since every set
// gives the same outputs and the detector benchmark (bench/detector) compares
// their speed on the machine at hand.
const candidate candidates[] = {
#ifdef DETECTOR_KERNELS_X86
    {detector_kernels_avx512, has_avx512},
    {detector_kernels_avx2, has_avx2},
#endif
    {detector_kernels_baseline, always},
};

} // namespace

const detector_kernels *detector_kernels_best()
{
    for (const candidate &c : candidates)
        if (c.runs())
            return c.get();
    return detector_kernels_baseline();
}

const detector_kernels *detector_kernels_named(const char *name)
{
    for (const candidate &c : candidates)
        if (name && std::strcmp(c.get()->name, name) == 0)
            return c.runs() ? c.get() : nullptr;
    return nullptr;
}
