// A shared library holding the driver check, so that tests can place it in
// a folder of their choice and see which checker it runs.
#include "gl_context.h"

extern "C" __attribute__((visibility("default"))) int probe_run_opengl_check(void)
{
    return run_opengl_check() ? 1 : 0;
}
