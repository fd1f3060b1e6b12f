#include "noop_engine.h"

#include <cstdint>
#include <ctime>

#include "beautify_interface.h"
#include "bench_frames.h"

bool noop_engine_ready(void)
{
    static const bool ready = [] {
        beautify_start();
        uint8_t pixels[2 * 2 * 4] = {};
        uint8_t *planes[8] = {pixels};
        uint32_t line_sizes[8] = {2 * 4};
        for (int i = 0; i < 5000; ++i) {
            if (beautify_process_frame(BENCH_BGRA, planes, line_sizes, 2, 2, false) == 0)
                return true;
            timespec ms{0, 1000000};
            nanosleep(&ms, nullptr);
        }
        return false;
    }();
    return ready;
}
