/*
 * Starts the engine on the first call; later calls return the same answer, even false.
 */
#include "noop_engine.h"

#include <cstdint>

#include "beautify_interface.h"
#include "host_frame.h"

bool noop_engine_ready(void)
{
    static const bool ready = [] {
        beautify_start();
        return host_wait_until_ready(beautify_process_frame, 5, nullptr);
    }();
    return ready;
}
