// One step of a loaded detection network, with its buffers resolved: what the
// kernels of detector_kernels.inc read. Tensors are NHWC with the channel
// count rounded up to detector_channel_align; the extra channels hold zeros.
#ifndef GLOWCAM_DETECTOR_PLAN_H
#define GLOWCAM_DETECTOR_PLAN_H

#include <cstdint>

constexpr int detector_channel_align = 8;

struct detector_tensor_view {
    float *data;
    int height, width, channels, stride; // stride: floats from one pixel to the next
};

struct detector_step {
    uint32_t kind; // detector_op_kind
    bool relu;
    int kernel, stride, pad_top, pad_left;
    detector_tensor_view in, out, residual; // residual.data null when there is none
    // Dense and depthwise: [ky][kx][in channel][out stride] and
    // [ky][kx][stride]; pointwise: [in channel][out stride]. Bias: [out stride].
    const float *weights, *bias;
    float *scratch;        // dense: one output row of input patches
    int patch_stride;      // dense: floats per patch
    const float *zero_row; // at least one input row of zeros
    // Depthwise only: the 1 x 1 convolution run with it row by row (the only
    // reader of its output, which then lives in `scratch`, one row), or null.
    const detector_step *then;
    bool skipped; // a 1 x 1 convolution that runs inside the step before it
    // The output rows and columns this run computes (with `then`: those of
    // its output).
    int row_begin, row_end, col_begin, col_end;
};

// The kernels for one instruction set: the same source compiled with
// different target options.
struct detector_kernels {
    const char *name;
    void (*run)(const detector_step *step);
};

const detector_kernels *detector_kernels_baseline();
#if defined(__x86_64__) || defined(__i386__)
#define DETECTOR_KERNELS_X86 1
const detector_kernels *detector_kernels_avx2();
const detector_kernels *detector_kernels_avx512();
#endif

// The preferred set this processor runs (AVX-512, then AVX2, then the
// baseline); the set of that name if this build has it and the processor
// runs it, else null.
const detector_kernels *detector_kernels_best();
const detector_kernels *detector_kernels_named(const char *name);

#endif
