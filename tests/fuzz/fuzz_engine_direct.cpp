// The engine for the conversion fuzzer: linked in, with worker steps that
// change nothing, so that every frame costs only its conversions and the
// hand-over and the fuzzer runs fast.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "fuzz_engine_host.h"

const struct beautify_interface *fuzz_engine_start(void)
{
    static const struct beautify_interface *engine = [] {
        static const struct beautify_interface direct = {
            1, "glowcam", beautify_start, beautify_stop, beautify_process_frame, beautify_set_param,
        };
        direct.start();
        uint8_t pixel = 0;
        uint8_t *planes[3] = {&pixel, nullptr, nullptr};
        const uint32_t lines[3] = {1, 0, 0};
        while (direct.process_frame(9, planes, lines, 1, 1, false) == -1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return &direct;
    }();
    return engine;
}
