// The kernels for AVX2 with FMA (built with -mavx2 -mfma); chosen at run
// time only on a processor that has both.
#define DETECTOR_KERNELS_GETTER detector_kernels_avx2
#define DETECTOR_KERNELS_NAME "avx2"
#define DETECTOR_VECTOR_FLOATS 8 // floats in one register
#define DETECTOR_REGISTERS 12    // accumulator registers (of 8 floats)
#include "detector_kernels.inc"
