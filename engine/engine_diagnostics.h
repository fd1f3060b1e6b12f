// What the engine tells beyond its interface record, for hosts that show
// it (module/beautify_diagnostics.cpp): the faces its last detection found.
#ifndef GLOWCAM_ENGINE_DIAGNOSTICS_H
#define GLOWCAM_ENGINE_DIAGNOSTICS_H

#include <atomic>
#include <cstdint>

#include "face_sdk.h"

// Faces in the last frame the worker served; -1 while unknown: no worker,
// or a face library that does not tell.
extern std::atomic<int32_t> engine_faces_tracked;

// Worker only: after each detection (detected: it returned 0).
void engine_note_detection(bool detected, const st_mobile_human_action_t *result);

// Worker only: at its release.
void engine_forget_faces(void);

#endif
