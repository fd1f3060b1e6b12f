// The canvas row passes for AVX2 (built with -mavx2); chosen at run time
// only on a processor that has it.
#define CANVAS_ROWS_GETTER canvas_row_passes_avx2
#include "canvas_rows.inc"
