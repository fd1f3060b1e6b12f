// The kernels for AVX-512 F/VL (built with -mavx512f -mavx512vl -mfma);
// chosen at run time only on a processor that has them.
#define DETECTOR_KERNELS_GETTER detector_kernels_avx512
#define DETECTOR_KERNELS_NAME "avx512"
#define DETECTOR_VECTOR_FLOATS 16 // floats in one register
#define DETECTOR_REGISTERS 24     // accumulator registers (of 16 floats)
#include "detector_kernels.inc"
