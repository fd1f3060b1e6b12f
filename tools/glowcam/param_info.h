// The glowcam command's side of the 28 effect parameters and the presets
// (both tables are the system's own, in params/): finding a name, near
// misses, NAME=VALUE settings and the listing.
#ifndef GLOWCAM_TOOL_PARAM_INFO_H
#define GLOWCAM_TOOL_PARAM_INFO_H

#include <string>

#include "param_presets.h"
#include "param_table.h"

// The row of an exact name, or null.
const param_name_row *param_info_find(const char *name);

// The table name nearest to a mistyped one (case and small typos), or null.
const param_name_row *param_info_nearest(const char *name);

// Parses "NAME=VALUE" against the table. On failure returns false with a
// one-line reason in *error.
bool param_parse_setting(const char *text, std::string *name, float *value, std::string *error);

// The --list-params text: one line per name with its range and meaning.
std::string param_info_listing(void);

#endif
