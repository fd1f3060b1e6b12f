// The 28 effect parameters, once for the whole system: the name a host sets,
// the face SDK's id for it, the range the beautifier takes, the value that
// changes nothing, the group a user looks for it in, and one line on what it
// does. The parameter store, the backend, the glowcam command and the OBS
// filter all read this table; nothing else lists the names.
#ifndef GLOWCAM_PARAM_TABLE_H
#define GLOWCAM_PARAM_TABLE_H

#include <cstdint>

enum param_group : uint8_t {
    param_group_skin,
    param_group_face_shape,
    param_group_eyes,
    param_group_nose,
    param_group_mouth,
    param_group_whole_image,
};
constexpr int param_group_count = 6;

struct param_name_row {
    const char *name;
    int32_t id; // the face SDK's parameter id
    float min_value;
    float max_value;
    float neutral; // the value that leaves the picture as it is
    bool whole;    // only whole numbers are meaningful (a mode)
    param_group group;
    const char *what; // one line for people
};

constexpr int param_name_count = 28;

// Rows in ascending id order: ids 1 to 12, then 20 to 35 (13 to 19 are not
// used), so that a row's index is also the beautifier's slot for it.
inline constexpr param_name_row param_name_table[param_name_count] = {
    {"BEAUTIFY_REDDEN_STRENGTH", 1, 0, 1, 0, false, param_group_skin,
     "pinker skin (chroma towards red)"},
    {"BEAUTIFY_SMOOTH_MODE", 2, 0, 1, 0, true, param_group_skin,
     "smoothing method: 0 guided filter (fast), 1 bilateral filter (finer edges, slower)"},
    {"BEAUTIFY_SMOOTH_STRENGTH", 3, 0, 1, 0, false, param_group_skin,
     "edge-preserving skin smoothing; eyes, brows and lips are left out"},
    {"BEAUTIFY_WHITEN_STRENGTH", 4, 0, 1, 0, false, param_group_skin, "lighter skin"},
    {"BEAUTIFY_ENLARGE_EYE_RATIO", 5, 0, 1, 0, false, param_group_eyes,
     "larger eyes, each about its centre"},
    {"BEAUTIFY_SHRINK_FACE_RATIO", 6, 0, 1, 0, false, param_group_face_shape,
     "lower cheeks pulled towards the chin"},
    {"BEAUTIFY_SHRINK_JAW_RATIO", 7, 0, 1, 0, false, param_group_face_shape,
     "smaller, more pointed jaw"},
    {"BEAUTIFY_CONTRAST_STRENGTH", 8, 0, 1, 0, false, param_group_whole_image,
     "whole picture: more contrast"},
    {"BEAUTIFY_SATURATION_STRENGTH", 9, 0, 1, 0, false, param_group_whole_image,
     "whole picture: stronger colour"},
    {"BEAUTIFY_DEHIGHLIGHT_STRENGTH", 10, 0, 1, 0, false, param_group_skin,
     "less shine on the skin"},
    {"BEAUTIFY_NARROW_FACE_STRENGTH", 11, 0, 1, 0, false, param_group_face_shape,
     "narrower lower face"},
    {"BEAUTIFY_ROUND_EYE_RATIO", 12, 0, 1, 0, false, param_group_eyes, "eyes opened vertically"},
    {"BEAUTIFY_3D_NARROW_NOSE_RATIO", 20, -1, 1, 0, false, param_group_nose,
     "narrower nose wings (negative: wider)"},
    {"BEAUTIFY_3D_NOSE_LENGTH_RATIO", 21, -1, 1, 0, false, param_group_nose,
     "longer nose (negative: shorter)"},
    {"BEAUTIFY_3D_CHIN_LENGTH_RATIO", 22, -1, 1, 0, false, param_group_face_shape,
     "longer chin (negative: shorter)"},
    {"BEAUTIFY_3D_MOUTH_SIZE_RATIO", 23, -1, 1, 0, false, param_group_mouth,
     "larger mouth (negative: smaller)"},
    {"BEAUTIFY_3D_PHILTRUM_LENGTH_RATIO", 24, -1, 1, 0, false, param_group_mouth,
     "longer upper lip groove (negative: shorter)"},
    {"BEAUTIFY_3D_HAIRLINE_HEIGHT_RATIO", 25, -1, 1, 0, false, param_group_face_shape,
     "higher hairline (negative: lower)"},
    {"BEAUTIFY_3D_THIN_FACE_SHAPE_RATIO", 26, 0, 1, 0, false, param_group_face_shape,
     "temples and cheekbones in"},
    {"BEAUTIFY_3D_EYE_DISTANCE_RATIO", 27, -1, 1, 0, false, param_group_eyes,
     "eyes further apart (negative: closer)"},
    {"BEAUTIFY_3D_EYE_ANGLE_RATIO", 28, -1, 1, 0, false, param_group_eyes,
     "outer eye corners up (negative: down)"},
    {"BEAUTIFY_3D_OPEN_CANTHUS_RATIO", 29, 0, 1, 0, false, param_group_eyes,
     "inner eye corners towards the nose"},
    {"BEAUTIFY_3D_PROFILE_RHINOPLASTY_RATIO", 30, 0, 1, 0, false, param_group_nose,
     "slimmer nose bridge and tip"},
    {"BEAUTIFY_3D_BRIGHT_EYE_RATIO", 31, 0, 1, 0, false, param_group_eyes, "brighter eyes"},
    {"BEAUTIFY_3D_REMOVE_DARK_CIRCLES_RATIO", 32, 0, 1, 0, false, param_group_skin,
     "fewer dark circles under the eyes"},
    {"BEAUTIFY_3D_REMOVE_NASOLABIAL_FOLDS_RATIO", 33, 0, 1, 0, false, param_group_skin,
     "softer folds from nose to mouth corners"},
    {"BEAUTIFY_3D_WHITE_TEETH_RATIO", 34, 0, 1, 0, false, param_group_mouth, "whiter teeth"},
    {"BEAUTIFY_3D_APPLE_MUSLE_RATIO", 35, 0, 1, 0, false, param_group_skin,
     "light blush and lift on the upper cheeks"},
};

// The named values of the parameters that are a choice (whole numbers):
// the value the beautifier takes and the name a host shows for it.
struct param_choice {
    const char *param;
    float value;
    const char *name;
};

inline constexpr param_choice param_choice_table[] = {
    {"BEAUTIFY_SMOOTH_MODE", 0, "guided"},
    {"BEAUTIFY_SMOOTH_MODE", 1, "bilateral"},
};

// The row index of an SDK parameter id, or -1 for an id not in the table.
constexpr int param_index_of_id(int32_t id)
{
    for (int i = 0; i < param_name_count; ++i)
        if (param_name_table[i].id == id)
            return i;
    return -1;
}

#endif
