// Reading the face model file: the small text file that names the detection
// and landmark networks (face/model/model_format.md).
#ifndef GLOWCAM_MODEL_FILE_H
#define GLOWCAM_MODEL_FILE_H

#include <string>

struct model_files {
    std::string detector_path;  // BlazeFace back-256 ONNX network
    std::string verifier_path;  // BlazeFace front-128 ONNX network
    std::string landmarks_path; // 68-point landmark file
};

// Parses the model file at `path` and checks that the networks it names
// exist beside it with their stated sizes. False for anything else.
bool model_file_read(const char *path, model_files *out);

#endif
