// The kernels for the build's own target (SSE2 on x86): always available.
#define DETECTOR_KERNELS_GETTER detector_kernels_baseline
#define DETECTOR_KERNELS_NAME "baseline"
#define DETECTOR_REGISTERS 6 // accumulators, in vectors of 8 floats
#include "detector_kernels.inc"
