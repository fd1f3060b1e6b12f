// Why an engine did not become ready, told from outside it by the hosts
// that start it (the glowcam command, the OBS filter): its face model file
// and the networks that file names, then the driver check.
#ifndef GLOWCAM_ENGINE_CHECK_H
#define GLOWCAM_ENGINE_CHECK_H

#include <string>

// The name of the face model file among an engine module's data files.
extern const char engine_model_file_name[];
// The driver checker of the engine module whose library file is at
// `engine_library`, where the engine itself looks for it (beside the
// library, else in its helper folder).
std::string engine_checker_path(const std::string &engine_library);

// What keeps an engine from becoming ready, as a kind and the names that
// go with it; each host puts it in words of its own (the filter in its
// locale's).
enum engine_problem_kind {
    engine_problem_none,
    engine_problem_no_model,           // first: the model's file name; second: the folder
    engine_problem_model_unreadable,   // first: the model's path
    engine_problem_network_missing,    // first: the network's file name; second: its folder
    engine_problem_no_context,         // the checker gave no reason
    engine_problem_no_context_said,    // first: the checker's own line
    engine_problem_checker_unfinished, // first: the checker's name
    engine_problem_kind_count
};

struct engine_problem {
    engine_problem_kind kind = engine_problem_none;
    std::string first;
    std::string second;
};

// The problem in English, for the hosts without a locale (the glowcam
// command); "" for none.
std::string engine_problem_english(const engine_problem &problem);

// Why the face model at model_path cannot serve: missing (model_path ""),
// unreadable, or naming a network that is missing beside it. data_dir is
// the folder the model was looked for in. Kind none when it is fine.
engine_problem engine_model_problem(const std::string &model_path, const std::string &data_dir);

// Runs the driver checker and tells why it found no OpenGL context; kind
// none when it found one or when there is no checker at checker_path.
engine_problem engine_driver_problem(const std::string &checker_path);

#endif
