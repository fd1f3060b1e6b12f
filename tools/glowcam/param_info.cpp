#include "param_info.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

const param_info_row param_info_table[param_info_count] = {
    {"BEAUTIFY_REDDEN_STRENGTH", 0, 1, false, "pinker skin"},
    {"BEAUTIFY_SMOOTH_MODE", 0, 1, true,
     "smoothing method: 0 guided filter (fast), 1 bilateral filter (finer)"},
    {"BEAUTIFY_SMOOTH_STRENGTH", 0, 1, false, "edge-preserving skin smoothing"},
    {"BEAUTIFY_WHITEN_STRENGTH", 0, 1, false, "lighter skin"},
    {"BEAUTIFY_ENLARGE_EYE_RATIO", 0, 1, false, "larger eyes, each about its centre"},
    {"BEAUTIFY_SHRINK_FACE_RATIO", 0, 1, false, "lower cheeks pulled towards the chin"},
    {"BEAUTIFY_SHRINK_JAW_RATIO", 0, 1, false, "smaller, more pointed jaw"},
    {"BEAUTIFY_CONTRAST_STRENGTH", 0, 1, false, "whole picture: more contrast"},
    {"BEAUTIFY_SATURATION_STRENGTH", 0, 1, false, "whole picture: stronger colour"},
    {"BEAUTIFY_DEHIGHLIGHT_STRENGTH", 0, 1, false, "less shine on the skin"},
    {"BEAUTIFY_NARROW_FACE_STRENGTH", 0, 1, false, "narrower lower face"},
    {"BEAUTIFY_ROUND_EYE_RATIO", 0, 1, false, "eyes opened vertically"},
    {"BEAUTIFY_3D_NARROW_NOSE_RATIO", -1, 1, false, "narrower nose wings (negative: wider)"},
    {"BEAUTIFY_3D_NOSE_LENGTH_RATIO", -1, 1, false, "longer nose (negative: shorter)"},
    {"BEAUTIFY_3D_CHIN_LENGTH_RATIO", -1, 1, false, "longer chin (negative: shorter)"},
    {"BEAUTIFY_3D_MOUTH_SIZE_RATIO", -1, 1, false, "larger mouth (negative: smaller)"},
    {"BEAUTIFY_3D_PHILTRUM_LENGTH_RATIO", -1, 1, false,
     "longer upper lip groove (negative: shorter)"},
    {"BEAUTIFY_3D_HAIRLINE_HEIGHT_RATIO", -1, 1, false, "higher hairline (negative: lower)"},
    {"BEAUTIFY_3D_THIN_FACE_SHAPE_RATIO", 0, 1, false, "temples and cheekbones in"},
    {"BEAUTIFY_3D_EYE_DISTANCE_RATIO", -1, 1, false, "eyes further apart (negative: closer)"},
    {"BEAUTIFY_3D_EYE_ANGLE_RATIO", -1, 1, false, "outer eye corners up (negative: down)"},
    {"BEAUTIFY_3D_OPEN_CANTHUS_RATIO", 0, 1, false, "inner eye corners towards the nose"},
    {"BEAUTIFY_3D_PROFILE_RHINOPLASTY_RATIO", 0, 1, false, "slimmer nose bridge and tip"},
    {"BEAUTIFY_3D_BRIGHT_EYE_RATIO", 0, 1, false, "brighter eyes"},
    {"BEAUTIFY_3D_REMOVE_DARK_CIRCLES_RATIO", 0, 1, false, "fewer dark circles under the eyes"},
    {"BEAUTIFY_3D_REMOVE_NASOLABIAL_FOLDS_RATIO", 0, 1, false,
     "softer folds from nose to mouth corners"},
    {"BEAUTIFY_3D_WHITE_TEETH_RATIO", 0, 1, false, "whiter teeth"},
    {"BEAUTIFY_3D_APPLE_MUSLE_RATIO", 0, 1, false, "light blush and lift on the upper cheeks"},
};

static const param_setting natural_settings[] = {
    {"BEAUTIFY_SMOOTH_MODE", 0},
    {"BEAUTIFY_SMOOTH_STRENGTH", 0.5f},
    {"BEAUTIFY_WHITEN_STRENGTH", 0.2f},
    {"BEAUTIFY_REDDEN_STRENGTH", 0.2f},
    {"BEAUTIFY_DEHIGHLIGHT_STRENGTH", 0.2f},
};

static const param_setting strong_settings[] = {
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

const param_preset param_preset_table[param_preset_count] = {
    {"natural", "gentle smoothing and a little colour", natural_settings,
     int(sizeof natural_settings / sizeof natural_settings[0])},
    {"strong", "heavy smoothing, colour and some reshaping", strong_settings,
     int(sizeof strong_settings / sizeof strong_settings[0])},
};

const param_info_row *param_info_find(const char *name)
{
    for (const param_info_row &row : param_info_table)
        if (std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

// Edit distance between two strings, letters compared without case.
static int edit_distance(const char *a, const char *b)
{
    size_t n = std::strlen(a), m = std::strlen(b);
    std::vector<int> prev(m + 1), cur(m + 1);
    for (size_t j = 0; j <= m; ++j)
        prev[j] = int(j);
    for (size_t i = 1; i <= n; ++i) {
        cur[0] = int(i);
        for (size_t j = 1; j <= m; ++j) {
            bool same =
                std::toupper((unsigned char)a[i - 1]) == std::toupper((unsigned char)b[j - 1]);
            int best = prev[j - 1] + (same ? 0 : 1);
            if (prev[j] + 1 < best)
                best = prev[j] + 1;
            if (cur[j - 1] + 1 < best)
                best = cur[j - 1] + 1;
            cur[j] = best;
        }
        prev.swap(cur);
    }
    return prev[m];
}

const param_info_row *param_info_nearest(const char *name)
{
    const param_info_row *best = nullptr;
    int best_distance = 4; // farther than three edits is no typo
    for (const param_info_row &row : param_info_table) {
        int d = edit_distance(name, row.name);
        // A name given without its prefix is also a near miss.
        int short_d = edit_distance(name, row.name + std::strlen("BEAUTIFY_"));
        if (short_d < d)
            d = short_d;
        if (d < best_distance) {
            best_distance = d;
            best = &row;
        }
    }
    return best;
}

const param_preset *param_preset_find(const char *name)
{
    for (const param_preset &p : param_preset_table)
        if (std::strcmp(p.name, name) == 0)
            return &p;
    return nullptr;
}

static std::string format_value(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

bool param_parse_setting(const char *text, std::string *name, float *value, std::string *error)
{
    const char *eq = std::strchr(text, '=');
    if (!eq || eq == text) {
        *error = std::string("--set wants NAME=VALUE, got '") + text + "'";
        return false;
    }
    name->assign(text, size_t(eq - text));
    const param_info_row *row = param_info_find(name->c_str());
    if (!row) {
        *error = "unknown parameter '" + *name + "'";
        if (const param_info_row *near = param_info_nearest(name->c_str()))
            *error += std::string(" (did you mean ") + near->name + "?)";
        *error += "; --list-params shows all 28";
        return false;
    }
    const char *number = eq + 1;
    char *end = nullptr;
    errno = 0;
    float v = std::strtof(number, &end);
    if (*number == '\0' || end == number || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
        *error = "value of " + *name + " is not a number: '" + number + "'";
        return false;
    }
    if (v < row->min_value || v > row->max_value) {
        *error = "value of " + *name + " out of range: " + number + " (allowed " +
                 format_value(row->min_value) + " to " + format_value(row->max_value) + ")";
        return false;
    }
    if (row->whole && v != std::floor(v)) {
        *error = "value of " + *name + " must be a whole number: " + number;
        return false;
    }
    *value = v;
    return true;
}

std::string param_info_listing(void)
{
    std::string out;
    for (const param_info_row &row : param_info_table) {
        char line[200];
        std::snprintf(line, sizeof line, "%-42s %5s..%-3s %s%s\n", row.name,
                      format_value(row.min_value).c_str(), format_value(row.max_value).c_str(),
                      row.what, row.whole ? " (whole numbers)" : "");
        out += line;
    }
    out += "\npresets (--preset NAME):\n";
    for (const param_preset &p : param_preset_table) {
        out += "  ";
        out += p.name;
        out += ": ";
        out += p.what;
        out += "\n   ";
        for (int i = 0; i < p.count; ++i)
            out += " " + std::string(p.settings[i].name) + "=" + format_value(p.settings[i].value);
        out += "\n";
    }
    return out;
}
