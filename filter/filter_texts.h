// Every text the filter shows a user or writes to OBS's log, by its key in
// data/locale/<locale>.ini: the fixed keys below, and keys made from the
// parameter table, the presets and the named choices. The filter looks up
// texts only through these keys; the tests read the same keys against the
// locale files.
#ifndef GLOWCAM_FILTER_TEXTS_H
#define GLOWCAM_FILTER_TEXTS_H

#include <string>
#include <vector>

#include "engine_check.h"
#include "param_presets.h"
#include "param_table.h"

enum filter_text {
    text_filter_name,
    text_preset,
    text_preset_off,
    text_preset_custom,
    text_group_skin,
    text_group_face_shape,
    text_group_eyes,
    text_group_nose,
    text_group_mouth,
    text_group_whole_image,
    // The status line: its parts, joined by the separator; %1 and %2 are
    // filled in.
    text_status_ready,
    text_status_starting,
    text_status_not_ready,
    text_status_not_ready_because,
    text_status_no_effect,
    text_status_faces,
    text_status_faces_unknown,
    text_status_frame_time,
    text_status_frame_time_none,
    text_status_passed,
    text_status_passed_format,
    text_status_passed_not_ready,
    text_status_separator,
    text_status_list_separator, // between the reasons frames were passed through
    text_status_refresh,
    // OBS's log: %1 the filter's name, %2 its status line.
    text_log_status,
    text_log_removed,
    // OBS's log: %1 a format's name.
    text_log_format_passed,
    // Why there is no engine to use, in the status line and OBS's log: %1
    // the engine module's name; %2 the symbol it lacks, or the version it
    // offers and %3 the version this filter needs.
    text_reason_not_loaded,
    text_reason_no_interface,
    text_reason_other_version,
    // Why the engine did not become ready, as its files and the driver
    // check show: %1 and %2 the names the diagnosis gives (engine_check.h).
    text_reason_no_model,
    text_reason_model_unreadable,
    text_reason_network_missing,
    text_reason_no_context,
    text_reason_no_context_said,
    text_reason_checker_unfinished,
    // The start-up watch, in the status line and OBS's log: %1 the seconds
    // waited, %2 the reason found.
    text_watch_not_ready,
    text_watch_not_ready_no_reason,
    text_watch_ready_after_all,
    filter_text_count
};

extern const char *const filter_text_keys[filter_text_count];

// The text for a problem the engine's diagnosis found; filter_text_count
// for none.
filter_text filter_text_of_problem(engine_problem_kind kind);

// The label and the one-line description of a parameter.
std::string param_label_key(const param_name_row &row);
std::string param_description_key(const param_name_row &row);
// A named choice of a parameter, a preset.
std::string param_choice_key(const param_choice &choice);
std::string preset_key(const param_preset &preset);

// Every key above, fixed ones first.
std::vector<std::string> filter_text_all_keys(void);

// The text with %1, %2 and %3 replaced; other characters as they are.
std::string filter_text_fill(const char *text, const std::string &first,
                             const std::string &second = std::string(),
                             const std::string &third = std::string());

#endif
