// Named effect parameters: the store, the name table and how values reach
// the beautifier.
#ifndef GLOWCAM_PARAM_STORE_H
#define GLOWCAM_PARAM_STORE_H

#include "param_table.h"

// Caller holds param_lock.
void apply_param(const char *name, float value);
// Worker only, right after creating a beautifier, param_lock held.
void replay_params(void);

#endif
