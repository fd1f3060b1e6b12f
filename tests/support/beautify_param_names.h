// The 28 parameter names a host may set, with their SDK ids, ranges, neutral
// values and whether only whole numbers mean something, in table order:
// written out here from the published vocabulary, independently of the
// parameter table, so that tests hold the table to them. A range running from
// -1 is an effect with two directions (wider or narrower, longer or shorter).
#ifndef GLOWCAM_TESTS_BEAUTIFY_PARAM_NAMES_H
#define GLOWCAM_TESTS_BEAUTIFY_PARAM_NAMES_H

#include <cstdint>

struct beautify_param_expected {
    const char *name;
    int32_t id;
    float min_value = 0.0f;
    float max_value = 1.0f;
    float neutral = 0.0f;
    bool whole = false;
};

constexpr beautify_param_expected beautify_params_expected[] = {
    {"BEAUTIFY_REDDEN_STRENGTH", 1, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_SMOOTH_MODE", 2, 0.0f, 1.0f, 0.0f, true},
    {"BEAUTIFY_SMOOTH_STRENGTH", 3, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_WHITEN_STRENGTH", 4, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_ENLARGE_EYE_RATIO", 5, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_SHRINK_FACE_RATIO", 6, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_SHRINK_JAW_RATIO", 7, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_CONTRAST_STRENGTH", 8, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_SATURATION_STRENGTH", 9, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_DEHIGHLIGHT_STRENGTH", 10, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_NARROW_FACE_STRENGTH", 11, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_ROUND_EYE_RATIO", 12, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_NARROW_NOSE_RATIO", 20, -1.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_NOSE_LENGTH_RATIO", 21, -1.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_CHIN_LENGTH_RATIO", 22, -1.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_MOUTH_SIZE_RATIO", 23, -1.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_PHILTRUM_LENGTH_RATIO", 24, -1.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_HAIRLINE_HEIGHT_RATIO", 25, -1.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_THIN_FACE_SHAPE_RATIO", 26, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_EYE_DISTANCE_RATIO", 27, -1.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_EYE_ANGLE_RATIO", 28, -1.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_OPEN_CANTHUS_RATIO", 29, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_PROFILE_RHINOPLASTY_RATIO", 30, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_BRIGHT_EYE_RATIO", 31, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_REMOVE_DARK_CIRCLES_RATIO", 32, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_REMOVE_NASOLABIAL_FOLDS_RATIO", 33, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_WHITE_TEETH_RATIO", 34, 0.0f, 1.0f, 0.0f, false},
    {"BEAUTIFY_3D_APPLE_MUSLE_RATIO", 35, 0.0f, 1.0f, 0.0f, false},
};
constexpr int beautify_param_count =
    static_cast<int>(sizeof beautify_params_expected / sizeof beautify_params_expected[0]);

#endif
