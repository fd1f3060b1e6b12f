// A packed detection network (face/model/detector_file.md) run by our own
// code on the calling thread: every buffer is made when the file is loaded,
// a run allocates nothing.
#ifndef GLOWCAM_DETECTOR_NET_H
#define GLOWCAM_DETECTOR_NET_H

struct detector_net;

// Null when the file cannot be read or is not a network we can run. The
// network's input must have three equal channels (a grey picture), so it
// takes one plane.
detector_net *detector_net_load(const char *path);
void detector_net_free(detector_net *net);

// Side of the square input.
int detector_net_side(const detector_net *net);

// The input plane: side x side floats, rows packed, filled by the caller
// before each run.
float *detector_net_input(detector_net *net);

// What the input holds where a picture has nothing (black in [-1, 1]).
constexpr float detector_blank_input = -1.0f;

void detector_net_run(detector_net *net);

// The same when only input rows [first_row, end_row) may differ from
// detector_blank_input (a letterboxed picture): rows of every layer that
// those rows cannot reach keep what a blank input gives, computed once at
// load, and are not computed again. The outputs are the same as a full run's.
void detector_net_run_rows(detector_net *net, int first_row, int end_row);

// Likewise when only the input's rectangle of rows [first_row, end_row) and
// columns [first_col, end_col) may differ from detector_blank_input (a
// picture taller than wide letterboxed left and right, or a crop reaching
// past the frame's edges).
void detector_net_run_area(detector_net *net, int first_row, int end_row, int first_col,
                           int end_col);

// The kernels a run uses: by default AVX-512 where the processor has it (the
// fastest measured), else AVX2, else the baseline. `kernels` is "baseline",
// "avx2" or "avx512"; false (and no change) when this build or processor
// lacks it. For tests and benchmarks.
bool detector_net_choose(detector_net *net, const char *kernels);
const char *detector_net_kernels(const detector_net *net);

// Output `index` (0..3) of the last run, its values in NHWC order (for the
// BlazeFace networks: the two score maps, then the two box maps); `count` is
// set to its number of values.
const float *detector_net_output(const detector_net *net, int index, int *count);

#endif
