// The diagnostics record a host may read besides the engine interface
// record (include/beautify_diagnostics.h).
#include "beautify_diagnostics.h"

#include <obs-module.h>

#include "engine_diagnostics.h"

MODULE_EXPORT const struct beautify_diagnostics *beautify_get_diagnostics(void);

static int32_t beautify_faces_tracked(void)
{
    return engine_faces_tracked.load(std::memory_order_relaxed);
}

static const struct beautify_diagnostics diagnostics = {1, beautify_faces_tracked};

const struct beautify_diagnostics *beautify_get_diagnostics(void)
{
    return &diagnostics;
}
