// Named effect parameters: the store, the name table and how values reach
// the beautifier.
#ifndef GLOWCAM_PARAM_STORE_H
#define GLOWCAM_PARAM_STORE_H

#include <cstdint>

struct param_name_row {
    const char *name;
    int32_t id;
};

constexpr int param_name_count = 28;
extern const param_name_row param_name_table[param_name_count];

// Caller holds param_lock.
void apply_param(const char *name, float value);
// Worker only, right after creating a beautifier, param_lock held.
void replay_params(void);

#endif
