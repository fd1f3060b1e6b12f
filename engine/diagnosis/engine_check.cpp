#include "engine_check.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "glowcam_build_names.h"
#include "module_path.h"
#include "run_program.h"

const char engine_model_file_name[] = GLOWCAM_MODEL_NAME;
static const char checker_file_name[] = GLOWCAM_CHECKER_NAME;

// How long the checker may take to make its context and end.
static const int checker_timeout_seconds = 20;

namespace fs = std::filesystem;

// The first network a model file names ("<role> <kind> <file> <size> ...")
// that is missing beside it; "" when all are there.
static std::string missing_network(const fs::path &model)
{
    std::ifstream in(model);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string role, kind, file, size;
        // Entry lines are the only ones with four words or more, the
        // fourth a size; whatever follows it (a digest) is not needed here.
        if (!(words >> role >> kind >> file >> size) ||
            size.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ec;
        if (file.find('/') == std::string::npos && !fs::exists(model.parent_path() / file, ec))
            return file;
    }
    return "";
}

std::string engine_problem_english(const engine_problem &problem)
{
    switch (problem.kind) {
    case engine_problem_none:
    case engine_problem_kind_count:
        return "";
    case engine_problem_no_model:
        return "no face model " + problem.first + " in " + problem.second;
    case engine_problem_model_unreadable:
        return "the face model " + problem.first + " is not readable";
    case engine_problem_network_missing:
        return "the face model names " + problem.first + ", which is missing from " +
               problem.second;
    case engine_problem_no_context:
        return "no OpenGL context on this display";
    case engine_problem_no_context_said:
        return "no OpenGL context on this display (" + problem.first + ")";
    case engine_problem_checker_unfinished:
        return "no OpenGL context on this display (" + problem.first + " did not finish)";
    }
    return "";
}

engine_problem engine_model_problem(const std::string &model_path, const std::string &data_dir)
{
    std::error_code ec;
    if (model_path.empty() || !fs::exists(model_path, ec))
        return {engine_problem_no_model, engine_model_file_name, data_dir};
    std::ifstream probe(model_path);
    if (!probe)
        return {engine_problem_model_unreadable, model_path, ""};
    std::string network = missing_network(model_path);
    if (!network.empty())
        return {engine_problem_network_missing, network,
                fs::path(model_path).parent_path().string()};
    return {};
}

std::string engine_checker_path(const std::string &engine_library)
{
    return module_path_companion(engine_library, checker_file_name);
}

engine_problem engine_driver_problem(const std::string &checker_path)
{
    std::error_code ec;
    if (checker_path.empty() || !fs::exists(checker_path, ec))
        return {};
    std::string output;
    int status = platform_run_program({checker_path}, checker_timeout_seconds, &output);
    // The checker prints the driver's version once it has a context; that
    // counts, whatever else happens on its way out.
    bool context =
        output.rfind("version: ", 0) == 0 || output.find("\nversion: ") != std::string::npos;
    if (status == 0 || context)
        return {};
    // Its own reason, when it gave one.
    std::string said;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("opengl_check: ", 0) == 0)
            said = line;
    if (!said.empty())
        return {engine_problem_no_context_said, said, ""};
    if (status < 0)
        return {engine_problem_checker_unfinished, fs::path(checker_path).stem().string(), ""};
    return {engine_problem_no_context, "", ""};
}
