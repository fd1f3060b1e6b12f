// An engine module of another interface version: named obs-glowcam, it
// hands out a record of version 2 whose frame call would change every byte,
// so that a filter that used it anyway shows in the frames.
#include <cstring>

#include <obs-module.h>

#include "beautify_interface.h"

OBS_DECLARE_MODULE()

static const int32_t other_version = 2;

static int32_t other_start(void)
{
    return 0;
}

static void other_stop(void) {}

static int32_t other_process_frame(int32_t, uint8_t *const *planes, const uint32_t *line_sizes,
                                   uint32_t, uint32_t height, bool)
{
    std::memset(planes[0], 0, size_t(line_sizes[0]) * height);
    return 0;
}

static void other_set_param(const char *, float) {}

static const struct beautify_interface other_record = {
    other_version, "glowcam", other_start, other_stop, other_process_frame, other_set_param,
};

bool obs_module_load(void)
{
    return true;
}

MODULE_EXPORT const struct beautify_interface *beautify_get_interface(void);
const struct beautify_interface *beautify_get_interface(void)
{
    return &other_record;
}
