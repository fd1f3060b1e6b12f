// The kernels for AVX2 with FMA (built with -mavx2 -mfma); chosen at run
// time only on a processor that has both.
#define DETECTOR_KERNELS_GETTER detector_kernels_avx2
#define DETECTOR_KERNELS_NAME "avx2"
#define DETECTOR_REGISTERS 12 // accumulators, in vectors of 8 floats
#include "detector_kernels.inc"
