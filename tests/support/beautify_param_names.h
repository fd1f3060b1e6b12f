// The 28 parameter names a host may set, with their SDK ids, in table
// order: written out here from the published vocabulary, independently of
// the parameter table, so that tests hold the table to them.
#ifndef GLOWCAM_TESTS_BEAUTIFY_PARAM_NAMES_H
#define GLOWCAM_TESTS_BEAUTIFY_PARAM_NAMES_H

#include <cstdint>

struct beautify_param_expected {
    const char *name;
    int32_t id;
};

constexpr beautify_param_expected beautify_params_expected[] = {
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
constexpr int beautify_param_count =
    static_cast<int>(sizeof beautify_params_expected / sizeof beautify_params_expected[0]);

#endif
