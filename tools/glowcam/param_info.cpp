/*
 * Looks parameter names up in the table, turns NAME=VALUE text into a checked number and prints
 * the parameters and presets as text. param_parse_setting() wants an exact name and uses the
 * edit-distance search only to suggest one in its error, so a near miss is never accepted as a
 * setting. Its checks go from syntax to name, number, range and wholeness, and the first to fail
 * writes *error. Returned rows point into param_name_table.
 */
#include "param_info.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

const param_name_row *param_info_find(const char *name)
{
    for (const param_name_row &row : param_name_table)
        if (std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

// Edit distance between two strings, letters compared without case.
static int edit_distance(const char *a, const char *b)
{
    // Two rows of the distance table are enough, as a cell needs just its left, upper and
    // upper-left neighbours. prev starts as the cost of inserting b's first j letters; "GLOV"
    // against "glow" ends at 1.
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

const param_name_row *param_info_nearest(const char *name)
{
    const param_name_row *best = nullptr;
    int best_distance = 4; // farther than three edits is no typo
    for (const param_name_row &row : param_name_table) {
        // The short form skips the prefix by length alone, so each table name must be at least
        // that long.
        int d = edit_distance(name, row.name);
        // A name given without its prefix is also a near miss.
        int short_d = edit_distance(name, row.name + std::strlen("BEAUTIFY_"));
        if (short_d < d)
            d = short_d;
        // Strictly less, so of two equally near rows the earlier one stays.
        if (d < best_distance) {
            best_distance = d;
            best = &row;
        }
    }
    return best;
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
    // *name is filled before the checks and may hold an unknown name after a failure; *value is
    // written only on success.
    name->assign(text, size_t(eq - text));
    const param_name_row *row = param_info_find(name->c_str());
    if (!row) {
        *error = "unknown parameter '" + *name + "'";
        if (const param_name_row *near = param_info_nearest(name->c_str()))
            *error += std::string(" (did you mean ") + near->name + "?)";
        *error += "; --list-params shows all 28";
        return false;
    }
    const char *number = eq + 1;
    char *end = nullptr;
    // strtof() sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    float v = std::strtof(number, &end);
    // *end catches trailing text as in "0.5x", and isfinite() catches "inf" and "nan", which
    // strtof() accepts. A NaN would slip through the range check below, where both comparisons
    // would be false.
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
    for (const param_name_row &row : param_name_table) {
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
