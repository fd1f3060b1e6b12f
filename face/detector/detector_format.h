// The packed detection network file (face/model/detector_file.md): the
// constants the packing tool and the detector's reader share.
#ifndef GLOWCAM_DETECTOR_FORMAT_H
#define GLOWCAM_DETECTOR_FORMAT_H

#include <cstdint>

constexpr char detector_file_magic[8] = {'G', 'C', 'B', 'F', 'N', 'E', 'T', '\0'};
constexpr char detector_file_end[4] = {'E', 'N', 'D', '\0'};
constexpr uint32_t detector_file_version = 1;
constexpr uint32_t detector_no_tensor = 0xffffffffu;

// Limits that keep a damaged file from asking for absurd buffers.
constexpr uint32_t detector_max_side = 1024;
constexpr uint32_t detector_max_channels = 256;
constexpr uint32_t detector_max_kernel = 7;
constexpr uint32_t detector_max_tensors = 256;
constexpr uint32_t detector_max_ops = 256;
constexpr uint32_t detector_output_count = 4;

enum detector_op_kind : uint32_t {
    detector_op_conv = 1,      // dense k x k convolution with bias
    detector_op_depthwise = 2, // one k x k filter per channel, with bias
    detector_op_pointwise = 3, // 1 x 1 convolution with bias, plus an optional residual
    detector_op_maxpool = 4,   // k x k maximum, stride k
};

// One operation record: eleven u32 in this order.
enum detector_op_field {
    op_field_kind,
    op_field_relu,     // 1: max(0, x) on the result
    op_field_input,    // tensor index
    op_field_residual, // pointwise only: tensor added before the ReLU, or detector_no_tensor
    op_field_output,   // tensor index, written by this operation alone
    op_field_kernel,
    op_field_stride,
    op_field_pad_top,
    op_field_pad_left,
    op_field_pad_bottom,
    op_field_pad_right,
    op_field_count
};

#endif
