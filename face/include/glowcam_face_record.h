/* The open backend's human-action result record: what detection reports and
 * the beautifier reads. The engine sees only st_mobile_human_action_t, an
 * opaque block this record is laid into. */
#ifndef GLOWCAM_FACE_RECORD_H
#define GLOWCAM_FACE_RECORD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GC_FACE_MAX 8
#define GC_LANDMARK_COUNT 68
#define GC_RECORD_MAGIC 0x31524347u /* "GCR1" */

/* Landmark indices, the 68-point iBUG 300-W layout. "Right" and "left" are
 * the person's own: the right eye appears on the image's left in an upright,
 * unmirrored frame. */
enum gc_landmark_range {
    GC_JAW_FIRST = 0,
    GC_JAW_LAST = 16, /* jaw line, image left to right, 8 = chin */
    GC_RIGHT_BROW_FIRST = 17,
    GC_RIGHT_BROW_LAST = 21,
    GC_LEFT_BROW_FIRST = 22,
    GC_LEFT_BROW_LAST = 26,
    GC_NOSE_BRIDGE_FIRST = 27,
    GC_NOSE_BRIDGE_LAST = 30, /* 30 = nose tip */
    GC_NOSE_BASE_FIRST = 31,
    GC_NOSE_BASE_LAST = 35, /* 33 = below the tip */
    GC_RIGHT_EYE_FIRST = 36,
    GC_RIGHT_EYE_LAST = 41, /* contour, 36 outer corner */
    GC_LEFT_EYE_FIRST = 42,
    GC_LEFT_EYE_LAST = 47, /* contour, 45 outer corner */
    GC_MOUTH_OUTER_FIRST = 48,
    GC_MOUTH_OUTER_LAST = 59,
    GC_MOUTH_INNER_FIRST = 60,
    GC_MOUTH_INNER_LAST = 67
};

typedef struct gc_point {
    float x, y; /* pixels, in the image's own memory coordinates */
} gc_point;

typedef struct gc_face {
    int32_t id;                            /* kept while the face is tracked */
    float score;                           /* detector confidence, higher is surer */
    float left, top, right, bottom;        /* box, image coordinates */
    gc_point landmarks[GC_LANDMARK_COUNT]; /* iBUG 68 layout */
    gc_point eye_centre[2];                /* [0] person's right, [1] left */
} gc_face;

typedef struct gc_human_action {
    uint32_t magic;        /* GC_RECORD_MAGIC once detection has filled it */
    int32_t width, height; /* the image the record describes */
    int32_t rotation;      /* the rotation code detection was given */
    int32_t face_count;    /* 0..GC_FACE_MAX */
    gc_face faces[GC_FACE_MAX];
} gc_human_action;

#ifdef __cplusplus
}
#endif

#endif
