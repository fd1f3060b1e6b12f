/*
 * Keeps the preset name and one double per parameter in an obs_data_t, and builds the controls
 * that edit them. Because preset and parameter values are stored side by side they can drift
 * apart, and preset_values with settings_match is the shared test of whether they agree. In an
 * open view the two modified callbacks restore agreement; filter_settings_reconcile does it for
 * updates. An update needs filter_settings_migrate first, then filter_settings_reconcile, then
 * filter_settings_read, which takes the parameter values alone and ignores the preset.
 */
#include "filter_settings.h"

#include <cmath>
#include <cstring>
#include <string>

#include "filter_texts.h"
#include "param_presets.h"

// The preset and version keys and the preset values end up in saved settings, so changing one
// orphans what is stored. The header's extern declarations give these const arrays external
// linkage; without them they would be local to this file.
const char setting_preset[] = "preset";
const char setting_version[] = "settings_version";
const char setting_status[] = "engine_status";
static const char refresh_button[] = "refresh_status";
const char preset_off[] = "off";
const char preset_custom[] = "custom";

// Slider steps: fine for strengths and ratios, whole for a mode.
static const double slider_step = 0.01;
static const double slider_step_whole = 1.0;
// Values closer than this count as the same (settings keep doubles, the
// presets floats).
static const double same_value = 1e-4;

struct group_info {
    const char *key;
    filter_text label;
};

// Indexed by a row's group number, so the order here must follow the parameter table's group
// numbering.
static const group_info groups[param_group_count] = {
    {"group_skin", text_group_skin},   {"group_face_shape", text_group_face_shape},
    {"group_eyes", text_group_eyes},   {"group_nose", text_group_nose},
    {"group_mouth", text_group_mouth}, {"group_whole_image", text_group_whole_image},
};

static const char *text(filter_text which)
{
    return obs_module_text(filter_text_keys[which]);
}

// For keys built at run time. libobs returns the key itself when the locale lacks it, so the
// result may point into the string given: use it within the expression that made that string.
static const char *text(const std::string &key)
{
    return obs_module_text(key.c_str());
}

static bool has_choices(const param_name_row &row)
{
    for (const param_choice &c : param_choice_table)
        if (std::strcmp(c.param, row.name) == 0)
            return true;
    return false;
}

// Fills every parameter's value for a preset that names its values (off or
// a table preset); false for custom and for names no preset has.
static bool preset_values(const char *preset, double out[param_name_count])
{
    // Starts from neutral everywhere, so a preset need only name the parameters it moves. The
    // values are written even when the result is false, but callers then ignore them.
    for (int i = 0; i < param_name_count; ++i)
        out[i] = param_name_table[i].neutral;
    if (std::strcmp(preset, preset_off) == 0)
        return true;
    const param_preset *p = param_preset_find(preset);
    if (!p)
        return false;
    // Presets refer to parameters by name, not by position; a name the table lacks changes
    // nothing.
    for (int s = 0; s < p->count; ++s)
        for (int i = 0; i < param_name_count; ++i)
            if (std::strcmp(param_name_table[i].name, p->settings[s].name) == 0)
                out[i] = p->settings[s].value;
    return true;
}

// One parameter out of tolerance is enough for a mismatch. A slider step of 0.01 is a hundred
// times same_value and so counts as a change, while the rounding of a preset's float, about 1e-8
// for 0.35, does not.
static bool settings_match(obs_data_t *settings, const double values[param_name_count])
{
    for (int i = 0; i < param_name_count; ++i)
        if (std::fabs(obs_data_get_double(settings, param_name_table[i].name) - values[i]) >
            same_value)
            return false;
    return true;
}

static void settings_write(obs_data_t *settings, const double values[param_name_count])
{
    for (int i = 0; i < param_name_count; ++i)
        obs_data_set_double(settings, param_name_table[i].name, values[i]);
}

// Sets defaults only, which do not count as user values; migration and reconciling rely on that
// difference.
void filter_settings_defaults(obs_data_t *settings)
{
    obs_data_set_default_string(settings, setting_preset, preset_off);
    for (const param_name_row &row : param_name_table)
        obs_data_set_default_double(settings, row.name, row.neutral);
}

// The preset list changed: its values go to the sliders.
static bool preset_modified(obs_properties_t *, obs_property_t *, obs_data_t *settings)
{
    // Custom has no values of its own, so choosing it leaves the sliders where they are. Returning
    // true makes OBS refresh the view to show the values written; when nothing was written, false
    // spares that rebuild.
    double values[param_name_count];
    if (!preset_values(obs_data_get_string(settings, setting_preset), values) ||
        settings_match(settings, values))
        return false;
    settings_write(settings, values);
    return true;
}

// A slider changed: a preset it no longer agrees with becomes custom.
static bool slider_modified(obs_properties_t *, obs_property_t *, obs_data_t *settings)
{
    // Under custom preset_values fails, so sliders moved back onto a preset's values stay custom
    // until the preset is picked again.
    double values[param_name_count];
    if (!preset_values(obs_data_get_string(settings, setting_preset), values) ||
        settings_match(settings, values))
        return false;
    obs_data_set_string(settings, setting_preset, preset_custom);
    return true;
}

// A parameter's control: a list for a choice, else a slider.
static void add_param(obs_properties_t *group, const param_name_row &row)
{
    obs_property_t *p;
    // Either control stores a double under the parameter's name, so the rest of the code reads
    // choices and sliders alike. The float list format is what keeps a choice's value a double.
    if (has_choices(row)) {
        p = obs_properties_add_list(group, row.name, text(param_label_key(row)),
                                    OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_FLOAT);
        for (const param_choice &c : param_choice_table)
            if (std::strcmp(c.param, row.name) == 0)
                obs_property_list_add_float(p, text(param_choice_key(c)), c.value);
    } else {
        p = obs_properties_add_float_slider(group, row.name, text(param_label_key(row)),
                                            row.min_value, row.max_value,
                                            row.whole ? slider_step_whole : slider_step);
    }
    obs_property_set_long_description(p, text(param_description_key(row)));
    obs_property_set_modified_callback(p, slider_modified);
}

// The view asks for the properties again, with a fresh status line.
static bool refresh_clicked(obs_properties_t *, obs_property_t *, void *)
{
    return true;
}

obs_properties_t *filter_settings_properties(const char *status, bool warning)
{
    // The caller owns the returned properties. With a null or empty status both the line and its
    // button are left out.
    obs_properties_t *props = obs_properties_create();
    if (status && *status) {
        obs_property_t *line =
            obs_properties_add_text(props, setting_status, status, OBS_TEXT_INFO);
        obs_property_text_set_info_type(line,
                                        warning ? OBS_TEXT_INFO_WARNING : OBS_TEXT_INFO_NORMAL);
        obs_properties_add_button(props, refresh_button, text(text_status_refresh),
                                  refresh_clicked);
    }
    obs_property_t *list = obs_properties_add_list(props, setting_preset, text(text_preset),
                                                   OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
    obs_property_list_add_string(list, text(text_preset_off), preset_off);
    for (const param_preset &p : param_preset_table)
        obs_property_list_add_string(list, text(preset_key(p)), p.name);
    obs_property_list_add_string(list, text(text_preset_custom), preset_custom);
    obs_property_set_modified_callback(list, preset_modified);

    for (int g = 0; g < param_group_count; ++g) {
        // Adding the group hands its properties over to props, so only props has to be destroyed.
        obs_properties_t *group = obs_properties_create();
        for (const param_name_row &row : param_name_table)
            if (row.group == g)
                add_param(group, row);
        obs_properties_add_group(props, groups[g].key, text(groups[g].label), OBS_GROUP_NORMAL,
                                 group);
    }
    return props;
}

// Unversioned settings (version 1) come from the time when the smoothing
// method was a slider: a value between the choices goes to the one the
// beautifier took for it.
static void migrate_from_1(obs_data_t *settings)
{
    for (const param_name_row &row : param_name_table) {
        // Only values a user stored are moved; a default stays a default.
        if (!has_choices(row) || !obs_data_has_user_value(settings, row.name))
            continue;
        // The nearest choice; of two as near, the higher, as the beautifier
        // rounds.
        const double v = obs_data_get_double(settings, row.name);
        // HUGE_VAL lets the first choice win whatever its distance. With choices 0, 1 and 2 and a
        // stored 1.5, the distances are 1.5, 0.5 and 0.5: 1 is taken, then 2 replaces it because
        // the test below is <=. The higher one wins a tie only while the table lists choices in
        // rising order.
        double nearest = v, best = HUGE_VAL;
        for (const param_choice &c : param_choice_table) {
            if (std::strcmp(c.param, row.name) != 0)
                continue;
            const double d = std::fabs(c.value - v);
            if (d <= best)
                best = d, nearest = c.value;
        }
        obs_data_set_double(settings, row.name, nearest);
    }
}

void filter_settings_migrate(obs_data_t *settings)
{
    // Asking for a user value tells absent from stored; reading an absent number would give 0
    // rather than 1.
    const long long version = obs_data_has_user_value(settings, setting_version)
                                  ? obs_data_get_int(settings, setting_version)
                                  : 1;
    if (version >= filter_settings_version)
        return;
    if (version < 2)
        migrate_from_1(settings);
    // Stamped last, so the next update returns early and does not migrate again. Settings of a
    // newer version never get here and keep their number.
    obs_data_set_int(settings, setting_version, filter_settings_version);
}

const char *filter_settings_reconcile(obs_data_t *settings, const char *last_preset)
{
    // last_preset must not be null, as its first character is read below. Custom, or a name no
    // preset has, leaves everything as it is.
    const char *preset = obs_data_get_string(settings, setting_preset);
    double values[param_name_count];
    if (preset_values(preset, values) && !settings_match(settings, values)) {
        // A preset given (or changed) moves the sliders; sliders set without
        // a preset, or moved under one, make it custom.
        bool chosen = last_preset[0] ? std::strcmp(preset, last_preset) != 0
                                     : obs_data_has_user_value(settings, setting_preset);
        if (chosen)
            settings_write(settings, values);
        else
            obs_data_set_string(settings, setting_preset, preset_custom);
    }
    // Read again because setting the string above can free the one preset points to. The result
    // belongs to the settings, so copy it to keep it as the next last_preset.
    return obs_data_get_string(settings, setting_preset);
}

void filter_settings_read(obs_data_t *settings, filter_values *out)
{
    for (int i = 0; i < param_name_count; ++i)
        out->value[i] = float(obs_data_get_double(settings, param_name_table[i].name));
}

// Compares exactly, without same_value: a value 0.00005 from neutral still matches the off preset
// but counts as an effect here.
bool filter_values_any_effect(const filter_values &values)
{
    for (int i = 0; i < param_name_count; ++i)
        if (values.value[i] != param_name_table[i].neutral)
            return true;
    return false;
}
