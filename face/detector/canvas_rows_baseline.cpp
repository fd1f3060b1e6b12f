// The canvas row passes for the build's own target: always available.
#define CANVAS_ROWS_GETTER canvas_row_passes_baseline
#include "canvas_rows.inc"
