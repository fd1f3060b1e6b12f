/*
 * Turns text identifiers and table entries into locale keys, and fills values into the texts
 * looked up by them. Fixed texts get their key by position in filter_text_keys, while parameters,
 * choices and presets get theirs from their names. The looking up itself is left to the callers.
 */
#include "filter_texts.h"

// The order must match enum filter_text, entry by entry. One string too many does not compile, but
// one too few leaves a null at the end, which filter_text_all_keys would then turn into a
// std::string.
const char *const filter_text_keys[filter_text_count] = {
    "FaceBeautify",
    "Preset",
    "Preset.Off",
    "Preset.Custom",
    "Group.Skin",
    "Group.FaceShape",
    "Group.Eyes",
    "Group.Nose",
    "Group.Mouth",
    "Group.WholeImage",
    "Status.Ready",
    "Status.Starting",
    "Status.NotReady",
    "Status.NotReadyBecause",
    "Status.NoEffect",
    "Status.Faces",
    "Status.FacesUnknown",
    "Status.FrameTime",
    "Status.FrameTimeNone",
    "Status.Passed",
    "Status.PassedFormat",
    "Status.PassedNotReady",
    "Status.Separator",
    "Status.ListSeparator",
    "Status.Refresh",
    "Log.Status",
    "Log.Removed",
    "Log.FormatPassedThrough",
    "Reason.NotLoaded",
    "Reason.NoInterface",
    "Reason.OtherVersion",
    "Reason.NoModel",
    "Reason.ModelUnreadable",
    "Reason.NetworkMissing",
    "Reason.NoContext",
    "Reason.NoContextSaid",
    "Reason.CheckerUnfinished",
    "Watch.NotReady",
    "Watch.NotReadyNoReason",
    "Watch.ReadyAfterAll",
};

filter_text filter_text_of_problem(engine_problem_kind kind)
{
    switch (kind) {
    case engine_problem_none:
    case engine_problem_kind_count:
        break;
    case engine_problem_no_model:
        return text_reason_no_model;
    case engine_problem_model_unreadable:
        return text_reason_model_unreadable;
    case engine_problem_network_missing:
        return text_reason_network_missing;
    case engine_problem_no_context:
        return text_reason_no_context;
    case engine_problem_no_context_said:
        return text_reason_no_context_said;
    case engine_problem_checker_unfinished:
        return text_reason_checker_unfinished;
    }
    // filter_text_count is one past the last key, so callers must test for it before using the
    // result as an index.
    return filter_text_count;
}

std::string param_label_key(const param_name_row &row)
{
    return row.name;
}

std::string param_description_key(const param_name_row &row)
{
    return std::string(row.name) + ".Description";
}

std::string param_choice_key(const param_choice &choice)
{
    return std::string(choice.param) + "." + choice.name;
}

std::string preset_key(const param_preset &preset)
{
    // Shares its prefix with the fixed keys "Preset.Off" and "Preset.Custom", so a table preset's
    // name must not be Off or Custom.
    return std::string("Preset.") + preset.name;
}

std::vector<std::string> filter_text_all_keys(void)
{
    std::vector<std::string> keys(filter_text_keys, filter_text_keys + filter_text_count);
    for (const param_name_row &row : param_name_table) {
        keys.push_back(param_label_key(row));
        keys.push_back(param_description_key(row));
    }
    for (const param_choice &choice : param_choice_table)
        keys.push_back(param_choice_key(choice));
    for (const param_preset &preset : param_preset_table)
        keys.push_back(preset_key(preset));
    return keys;
}

std::string filter_text_fill(const char *text, const std::string &first, const std::string &second,
                             const std::string &third)
{
    std::string out;
    // One pass over the text alone: a filled-in value is not scanned again, so a source named "%2"
    // stays as it is. Translations may reorder the marks: "%2 of %1" with a and b gives "b of a".
    for (const char *c = text; *c; ++c) {
        // A % at the very end is copied, since c[1] is then the terminating zero; so is "%4".
        if (c[0] == '%' && c[1] >= '1' && c[1] <= '3') {
            out += c[1] == '1' ? first : c[1] == '2' ? second : third;
            // Skips the digit; the loop's own step moves past it.
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}
