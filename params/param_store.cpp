// Named effect parameters: every value given is kept under its name, and
// the names the beautifier knows are handed to it by id.
#include "param_store.h"

#include <cstring>
#include <string>

#include <pthread.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "face_sdk.h"

const param_name_row param_name_table[param_name_count] = {
    {"BEAUTIFY_REDDEN_STRENGTH", 1},
    {"BEAUTIFY_SMOOTH_MODE", 2},
    {"BEAUTIFY_SMOOTH_STRENGTH", 3},
    {"BEAUTIFY_WHITEN_STRENGTH", 4},
    {"BEAUTIFY_ENLARGE_EYE_RATIO", 5},
    {"BEAUTIFY_SHRINK_FACE_RATIO", 6},
    {"BEAUTIFY_SHRINK_JAW_RATIO", 7},
    {"BEAUTIFY_CONTRAST_STRENGTH", 8},
    {"BEAUTIFY_SATURATION_STRENGTH", 9},
    {"BEAUTIFY_DEHIGHLIGHT_STRENGTH", 10},
    {"BEAUTIFY_NARROW_FACE_STRENGTH", 11},
    {"BEAUTIFY_ROUND_EYE_RATIO", 12},
    {"BEAUTIFY_3D_NARROW_NOSE_RATIO", 20},
    {"BEAUTIFY_3D_NOSE_LENGTH_RATIO", 21},
    {"BEAUTIFY_3D_CHIN_LENGTH_RATIO", 22},
    {"BEAUTIFY_3D_MOUTH_SIZE_RATIO", 23},
    {"BEAUTIFY_3D_PHILTRUM_LENGTH_RATIO", 24},
    {"BEAUTIFY_3D_HAIRLINE_HEIGHT_RATIO", 25},
    {"BEAUTIFY_3D_THIN_FACE_SHAPE_RATIO", 26},
    {"BEAUTIFY_3D_EYE_DISTANCE_RATIO", 27},
    {"BEAUTIFY_3D_EYE_ANGLE_RATIO", 28},
    {"BEAUTIFY_3D_OPEN_CANTHUS_RATIO", 29},
    {"BEAUTIFY_3D_PROFILE_RHINOPLASTY_RATIO", 30},
    {"BEAUTIFY_3D_BRIGHT_EYE_RATIO", 31},
    {"BEAUTIFY_3D_REMOVE_DARK_CIRCLES_RATIO", 32},
    {"BEAUTIFY_3D_REMOVE_NASOLABIAL_FOLDS_RATIO", 33},
    {"BEAUTIFY_3D_WHITE_TEETH_RATIO", 34},
    {"BEAUTIFY_3D_APPLE_MUSLE_RATIO", 35},
};

// The row whose name is exactly these len bytes, or null.
static const param_name_row *find_row(const char *name, size_t len)
{
    for (const param_name_row &row : param_name_table) {
        if (std::strlen(row.name) == len && std::memcmp(row.name, name, len) == 0)
            return &row;
    }
    return nullptr;
}

static void apply_bytes(const char *name, size_t len, float value)
{
    st_handle_t beautifier = beautify_state.beautifier_handle;
    if (!beautifier)
        return;
    const param_name_row *row = find_row(name, len);
    if (!row)
        return;
    st_mobile_beautify_setparam(beautifier, row->id, value);
}

void apply_param(const char *name, float value)
{
    apply_bytes(name, std::strlen(name), value);
}

void replay_params(void)
{
    // std::string compares through char_traits<char>, which orders bytes as
    // unsigned char: the map's order is the plain byte-string order.
    for (const auto &entry : beautify_state.param_store)
        apply_bytes(entry.first.data(), entry.first.size(), entry.second);
}

extern "C" void beautify_set_param(const char *name, float value)
{
    if (!name)
        return;
    pthread_mutex_lock(&beautify_state.param_lock);
    try {
        // Building the key and inserting are the only steps that allocate;
        // when memory runs out the store is left as it was and the value
        // is dropped, so no beautifier holds a value the store lacks.
        beautify_state.param_store[std::string(name)] = value;
        apply_param(name, value);
    } catch (...) {
    }
    pthread_mutex_unlock(&beautify_state.param_lock);
}
