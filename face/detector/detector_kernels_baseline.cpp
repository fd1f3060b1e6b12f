// The kernels for the build's own target (SSE2 on x86): always available.
#define DETECTOR_KERNELS_GETTER detector_kernels_baseline
#define DETECTOR_KERNELS_NAME "baseline"
#define DETECTOR_VECTOR_FLOATS 4 // floats in one register
#define DETECTOR_REGISTERS 12    // accumulator registers (of 4 floats)
#include "detector_kernels.inc"
