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

// Why the face model at model_path cannot serve: missing (model_path ""),
// unreadable, or naming a network that is missing beside it. data_dir is
// the folder the model was looked for in, for the text. "" when it is fine.
std::string engine_model_problem(const std::string &model_path, const std::string &data_dir);

// Runs the driver checker and tells why it found no OpenGL context; "" when
// it found one or when there is no checker at checker_path.
std::string engine_driver_problem(const std::string &checker_path);

#endif
