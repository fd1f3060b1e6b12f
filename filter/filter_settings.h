// The filter's settings and properties: one double per effect parameter,
// keyed by the parameter's own name (a choice keeps its value as a double
// too), the preset that moved them, and the settings' version.
#ifndef GLOWCAM_FILTER_SETTINGS_H
#define GLOWCAM_FILTER_SETTINGS_H

#include <obs-module.h>

#include "param_table.h"

extern const char setting_preset[];
// The settings' version: absent in settings older than it (version 1).
extern const char setting_version[];
constexpr long long filter_settings_version = 2;
// The status line at the top of the properties (text only, no value).
extern const char setting_status[];
// The preset values: "off" (every effect neutral), the named presets of
// the parameter table, and "custom" (whatever the sliders say).
extern const char preset_off[];
extern const char preset_custom[];

// Each parameter's value as the settings hold it, in table order.
struct filter_values {
    float value[param_name_count];
};

void filter_settings_defaults(obs_data_t *settings);

// The properties: the status line with a button that refreshes it, the
// preset list, then every parameter in its group, as a list when it is a
// choice, else as a slider. status, when not empty, is the line above them,
// shown as a warning if `warning`.
obs_properties_t *filter_settings_properties(const char *status, bool warning);

// Brings settings of an older version (none: version 1) to this one, in
// place; first in every update.
void filter_settings_migrate(obs_data_t *settings);

// Makes preset and sliders agree before the values are read. last_preset is
// the preset seen at the previous update ("" at the first): a preset that
// changed moves the sliders, sliders that moved away from their preset make
// it custom. Returns the preset now in the settings.
const char *filter_settings_reconcile(obs_data_t *settings, const char *last_preset);

void filter_settings_read(obs_data_t *settings, filter_values *out);

// True when any value differs from its parameter's neutral value.
bool filter_values_any_effect(const filter_values &values);

#endif
