// Compiles a BlazeFace ONNX graph (as converted by tf2onnx) into the
// detector's own network (detector_file.md): tensors in NHWC order, the
// operations with their weights laid out as the kernels read them, and the
// four outputs.
//
// Only what these networks use is understood: the NHWC-to-NCHW transpose at
// the input, convolutions (dense, depthwise, 1 x 1), ReLU, 2 x 2 max pooling,
// the channel padding TensorFlow writes as a concat with zeros, residual adds
// and the transposes and reshapes of the four outputs. Anything else throws
// std::runtime_error with a message naming the node.
#ifndef GLOWCAM_DETECTOR_COMPILE_H
#define GLOWCAM_DETECTOR_COMPILE_H

#include <cstdint>
#include <vector>

#include "detector_format.h"
#include "onnx_model.h"

struct detector_tensor_shape {
    uint32_t h = 0, w = 0, c = 0;
};

struct detector_packed_network {
    std::vector<detector_tensor_shape> tensors; // tensor 0 is the input
    std::vector<std::vector<uint32_t>> ops;     // detector_op_field order
    std::vector<std::vector<float>> weights;    // one list per operation
    uint32_t outputs[detector_output_count];
};

detector_packed_network detector_compile_graph(const onnx_graph &g);

#endif
