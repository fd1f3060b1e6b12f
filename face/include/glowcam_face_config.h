/* Configuration bits of the open backend's tracker, within the boundary's
 * ST_TRACKER_CONFIG_VIDEO and ST_DETECT_CONFIG_FACE (face_sdk.h). */
#ifndef GLOWCAM_FACE_CONFIG_H
#define GLOWCAM_FACE_CONFIG_H

/* Tracker creation: follow faces across frames (video mode). Without it
 * every frame is a picture of its own, detected in full on the caller's
 * thread (image mode). */
#define GC_TRACKER_VIDEO 0x00020000u
#define GC_TRACKER_CONFIG_IMAGE (ST_TRACKER_CONFIG_VIDEO & ~GC_TRACKER_VIDEO)

/* Detection: find faces and their landmarks. */
#define GC_DETECT_FACE 0x1ull
/* Video mode: before following, let the whole-frame detection in flight
 * finish, so that its outcome is merged into this very frame. Detection
 * then lands on a known frame instead of whenever its thread is done: a
 * test's way to pin the timing. A live host never sets it, and no frame of
 * its waits for a detection. */
#define GC_DETECT_SETTLE (1ull << 32)

#endif
