// The detector's network file (detector_file.md) of a compiled network:
// little-endian header, tensors, operations, outputs, weights, end mark.
#ifndef GLOWCAM_DETECTOR_FILE_WRITE_H
#define GLOWCAM_DETECTOR_FILE_WRITE_H

#include <cstdint>
#include <vector>

#include "detector_compile.h"

std::vector<uint8_t> detector_file_bytes(const detector_packed_network &network);

#endif
