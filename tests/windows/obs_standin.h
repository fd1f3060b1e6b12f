// What the stand-in obs.dll offers its hosts besides libobs's functions:
// module records, the sources modules registered and the log.
#ifndef GLOWCAM_OBS_STANDIN_H
#define GLOWCAM_OBS_STANDIN_H

#include <windows.h>

#include <cstddef>

#include <obs-module.h>

#ifdef GLOWCAM_BUILDING_STANDIN
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORT extern "C" __declspec(dllimport)
#endif

// A module record for obs_module_set_pointer; obs_get_module finds it by
// name. Paths '/'- or '\'-separated; data_path is the module's data folder.
STANDIN_EXPORT obs_module_t *standin_add_module(const char *name, HMODULE lib,
                                                const char *binary_path, const char *data_path);

// The sources registered with obs_register_source_s, in order.
STANDIN_EXPORT size_t standin_source_count(void);
STANDIN_EXPORT const struct obs_source_info *standin_source(size_t index);

// The lines given to blog so far: level and text of line `index`.
STANDIN_EXPORT size_t standin_log_count(void);
STANDIN_EXPORT bool standin_log_line(size_t index, int *level, char *text, size_t size);

#endif
