// The engine for the conversion fuzzer: linked in, with worker steps that
// change nothing, so that every frame costs only its conversions and the
// hand-over and the fuzzer runs fast.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_engine_host.h"
#include "host_frame.h"

const struct beautify_interface *fuzz_engine_start(void)
{
    static const struct beautify_interface *engine = [] {
        static const struct beautify_interface direct = {
            1, "glowcam", beautify_start, beautify_stop, beautify_process_frame, beautify_set_param,
        };
        direct.start();
        std::string message;
        if (!host_wait_until_ready(direct.process_frame, 60, &message)) {
            std::fprintf(stderr, "fuzz: %s\n", message.c_str());
            std::abort();
        }
        return &direct;
    }();
    return engine;
}
