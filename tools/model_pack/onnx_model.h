// The ONNX records the model packers read: the graph's nodes with their
// attributes, its constant tensors, and the names and shape of its inputs
// and outputs. Nothing else of ModelProto is kept.
#ifndef GLOWCAM_ONNX_MODEL_H
#define GLOWCAM_ONNX_MODEL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct onnx_tensor {
    std::vector<int64_t> dims;
    int data_type = 0;
    std::vector<float> floats;
    std::vector<int64_t> ints;
};

struct onnx_attribute {
    int64_t i = 0;
    std::vector<int64_t> ints;
    bool has_tensor = false;
    onnx_tensor t;
};

struct onnx_node {
    std::string op, name;
    std::vector<std::string> inputs, outputs;
    std::map<std::string, onnx_attribute> attrs;
};

struct onnx_graph {
    std::vector<onnx_node> nodes;
    std::map<std::string, onnx_tensor> initializers;
    std::vector<std::string> inputs, outputs;
    std::vector<int64_t> input_dims;
};

// The graph of a serialised ModelProto; throws std::runtime_error when the
// bytes hold none or are malformed.
onnx_graph onnx_read_model(const std::vector<uint8_t> &bytes);

#endif
