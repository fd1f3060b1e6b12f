/* What the engine module tells a host beyond the engine interface record,
 * for showing the engine's state: read only, and no part of the record,
 * which stays as it is. A host finds it by name in the module's library,
 * as it finds the record; a module without it tells nothing more. */
#ifndef GLOWCAM_BEAUTIFY_DIAGNOSTICS_H
#define GLOWCAM_BEAUTIFY_DIAGNOSTICS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct beautify_diagnostics {
    int32_t version; /* 1 */
    /* Faces in the last frame the engine served; -1 while unknown (the
     * engine is not started, or its face library does not tell). Any
     * thread, without waiting. */
    int32_t (*faces_tracked)(void);
};

/* Exported: returns the address of the one diagnostics record. */
const struct beautify_diagnostics *beautify_get_diagnostics(void);

#ifdef __cplusplus
}
#endif

#endif
