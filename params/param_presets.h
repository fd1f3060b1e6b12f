// The named presets: a few parameters each; every parameter a preset does
// not name stays at its neutral value. Read by the glowcam command and the
// OBS filter.
#ifndef GLOWCAM_PARAM_PRESETS_H
#define GLOWCAM_PARAM_PRESETS_H

#include <cstring>

struct param_setting {
    const char *name;
    float value;
};

struct param_preset {
    const char *name;
    const char *what;
    const param_setting *settings;
    int count;
};

inline constexpr param_setting param_natural_settings[] = {
    {"BEAUTIFY_SMOOTH_MODE", 0},
    {"BEAUTIFY_SMOOTH_STRENGTH", 0.5f},
    {"BEAUTIFY_WHITEN_STRENGTH", 0.2f},
    {"BEAUTIFY_REDDEN_STRENGTH", 0.2f},
    {"BEAUTIFY_DEHIGHLIGHT_STRENGTH", 0.2f},
};

inline constexpr param_setting param_strong_settings[] = {
    {"BEAUTIFY_SMOOTH_MODE", 1},
    {"BEAUTIFY_SMOOTH_STRENGTH", 0.9f},
    {"BEAUTIFY_WHITEN_STRENGTH", 0.5f},
    {"BEAUTIFY_REDDEN_STRENGTH", 0.4f},
    {"BEAUTIFY_DEHIGHLIGHT_STRENGTH", 0.4f},
    {"BEAUTIFY_CONTRAST_STRENGTH", 0.2f},
    {"BEAUTIFY_SATURATION_STRENGTH", 0.2f},
    {"BEAUTIFY_ENLARGE_EYE_RATIO", 0.3f},
    {"BEAUTIFY_SHRINK_FACE_RATIO", 0.3f},
    {"BEAUTIFY_SHRINK_JAW_RATIO", 0.2f},
};

constexpr int param_preset_count = 2;
inline constexpr param_preset param_preset_table[param_preset_count] = {
    {"natural", "gentle smoothing and a little colour", param_natural_settings,
     int(sizeof param_natural_settings / sizeof param_natural_settings[0])},
    {"strong", "heavy smoothing, colour and some reshaping", param_strong_settings,
     int(sizeof param_strong_settings / sizeof param_strong_settings[0])},
};

// The preset of an exact name, or null.
inline const param_preset *param_preset_find(const char *name)
{
    for (const param_preset &p : param_preset_table)
        if (std::strcmp(p.name, name) == 0)
            return &p;
    return nullptr;
}

#endif
