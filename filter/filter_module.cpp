// The OBS module obs-glowcam-filter: registers the Face Beautify filter,
// which drives the engine of the module obs-glowcam found through libobs.
#include <obs-module.h>

#include "engine_link.h"
#include "face_beautify_filter.h"
#include "glowcam_build_names.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE(GLOWCAM_FILTER_MODULE_NAME, "en-US")

static const char module_description[] = "Face Beautify filter over the glowcam engine";

static struct obs_source_info filter_info;

bool obs_module_load(void)
{
    face_beautify_filter_info(&filter_info);
    obs_register_source(&filter_info);
    return true;
}

void obs_module_unload(void)
{
    engine_link_shutdown();
}

MODULE_EXPORT const char *obs_module_description(void);
const char *obs_module_description(void)
{
    return module_description;
}
