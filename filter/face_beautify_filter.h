// The "Face Beautify" async video filter: its source info for libobs.
#ifndef GLOWCAM_FACE_BEAUTIFY_FILTER_H
#define GLOWCAM_FACE_BEAUTIFY_FILTER_H

#include <obs-module.h>

extern const char face_beautify_filter_id[];

// Fills the filter's obs_source_info.
void face_beautify_filter_info(struct obs_source_info *info);

#endif
