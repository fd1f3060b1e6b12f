/* Beside the face SDK boundary, and not part of it: the open backend also
 * tells how many faces a detection result holds, so that a host can show
 * it. Another library with the seven boundary calls need not have it; the
 * engine then leaves the count unknown. */
#ifndef GLOWCAM_FACE_SDK_DIAGNOSTICS_H
#define GLOWCAM_FACE_SDK_DIAGNOSTICS_H

#include "face_sdk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Faces in a result that detection filled; -1 for any other record. */
int32_t glowcam_face_count(const st_mobile_human_action_t *result);

#ifdef __cplusplus
}
#endif

#endif
