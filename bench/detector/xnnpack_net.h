// The packed detection network (face/model/detector_file.md) as an XNNPACK
// subgraph on one thread: the candidate runtime the detection benchmark
// measures beside ours. The grey input is one channel, as ours takes it.
#ifndef GLOWCAM_BENCH_XNNPACK_NET_H
#define GLOWCAM_BENCH_XNNPACK_NET_H

struct xnnpack_net;

xnnpack_net *xnnpack_net_load(const char *path); // null on failure
void xnnpack_net_free(xnnpack_net *x);
float *xnnpack_net_input(xnnpack_net *x); // side x side floats
bool xnnpack_net_run(xnnpack_net *x);
// Output 0..3, NHWC, as detector_net_output gives it.
const float *xnnpack_net_output(const xnnpack_net *x, int index, int *count);

#endif
