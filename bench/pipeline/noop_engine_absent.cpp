// Stand-in while the engine libraries are not part of the build: the
// engine benchmarks report that they cannot run.
#include "beautify_interface.h"
#include "noop_engine.h"

bool noop_engine_linked(void)
{
    return false;
}

bool noop_engine_ready(void)
{
    return false;
}

extern "C" int32_t beautify_process_frame(int32_t, uint8_t *const *, const uint32_t *, uint32_t,
                                          uint32_t, bool)
{
    return -1;
}
