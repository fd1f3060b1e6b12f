// What the glowcam command knows about the 28 effect parameters: the names
// the engine understands, what each does, the range the command accepts,
// and the named presets.
#ifndef GLOWCAM_TOOL_PARAM_INFO_H
#define GLOWCAM_TOOL_PARAM_INFO_H

#include <string>

struct param_info_row {
    const char *name;
    float min_value;
    float max_value;
    bool whole; // only whole numbers are meaningful (a mode)
    const char *what;
};

constexpr int param_info_count = 28;
extern const param_info_row param_info_table[param_info_count];

// The row of an exact name, or null.
const param_info_row *param_info_find(const char *name);

// The table name nearest to a mistyped one (case and small typos), or null.
const param_info_row *param_info_nearest(const char *name);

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

constexpr int param_preset_count = 2;
extern const param_preset param_preset_table[param_preset_count];

const param_preset *param_preset_find(const char *name);

// Parses "NAME=VALUE" against the table. On failure returns false with a
// one-line reason in *error.
bool param_parse_setting(const char *text, std::string *name, float *value, std::string *error);

// The --list-params text: one line per name with its range and meaning.
std::string param_info_listing(void);

#endif
