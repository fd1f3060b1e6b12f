/*
 * Turns a packed network file into an XNNPACK runtime and runs it on buffers it owns. Loading
 * reads the whole file, then build walks it once from front to back: header, tensor shapes,
 * operation records, output indices, and last the weights, taken as each operation is defined. The
 * finished runtime is bound to fixed input and output buffers, so a caller fills the input, runs,
 * and reads the outputs, all through pointers that stay valid until the network is freed.
 */
#include "xnnpack_net.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include <xnnpack.h>

#include "detector_format.h"

namespace
{

struct shape {
    uint32_t h, w, c;
};

// Puts the value together from the lowest byte up, whatever the machine's byte order or the
// alignment of the offset: bytes 0, 1, 0, 0 give 256.
uint32_t u32_at(const std::vector<uint8_t> &b, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}

} // namespace

struct xnnpack_net {
    xnn_subgraph_t subgraph = nullptr;
    xnn_runtime_t runtime = nullptr;
    std::vector<std::vector<float>> constants; // outlive the runtime
    // The runtime holds raw pointers into input and outputs, so neither may be resized after
    // build.
    std::vector<float> input;
    std::vector<std::vector<float>> outputs;
    int side = 0;

    // The null tests matter for a network whose build stopped halfway. Members are destroyed after
    // this body, so the constants are still there while the runtime is deleted.
    ~xnnpack_net()
    {
        if (runtime)
            xnn_delete_runtime(runtime);
        if (subgraph)
            xnn_delete_subgraph(subgraph);
    }
};

namespace
{

constexpr uint32_t input_id = 0; // external ids 0 (input) and 1..4 (outputs)
constexpr uint32_t external_ids = 1 + detector_output_count;

// Returns false at the first failure it detects and leaves x partly filled; xnnpack_net_load then
// deletes it.
bool build(xnnpack_net *x, const std::vector<uint8_t> &b)
{
    size_t at = sizeof detector_file_magic;
    if (b.size() < at + 12 || std::memcmp(b.data(), detector_file_magic, at) != 0)
        return false;
    const uint32_t tensors = u32_at(b, at + 4), ops = u32_at(b, at + 8);
    at += 12;
    std::vector<shape> shapes(tensors);
    for (shape &s : shapes) {
        s = {u32_at(b, at), u32_at(b, at + 4), u32_at(b, at + 8)};
        at += 12;
    }
    std::vector<uint32_t> rec(size_t(ops) * op_field_count);
    for (uint32_t &v : rec) {
        v = u32_at(b, at);
        at += 4;
    }
    uint32_t outs[detector_output_count];
    for (uint32_t &o : outs) {
        o = u32_at(b, at);
        at += 4;
    }
    // Each call moves `at` on, so the weights must be taken in file order, kernel before bias,
    // operation by operation. One read left out or of the wrong size would shift all that follow.
    auto floats = [&](size_t n) {
        std::vector<float> v(n);
        std::memcpy(v.data(), b.data() + at, n * 4);
        at += n * 4;
        return v;
    };
    x->side = static_cast<int>(shapes[0].h);
    if (xnn_create_subgraph(external_ids, 0, &x->subgraph) != xnn_status_success)
        return false;
    // Values: the grey input (one channel, as ours takes it) and every
    // tensor; the outputs external.
    std::vector<uint32_t> id(tensors, XNN_INVALID_VALUE_ID);
    // The channel count is a separate argument because tensor 0 is defined with one channel
    // whatever its shape in the file says.
    auto define = [&](uint32_t t, uint32_t channels, uint32_t external, uint32_t flags) {
        const size_t dims[4] = {1, shapes[t].h, shapes[t].w, channels};
        return xnn_define_tensor_value(x->subgraph, xnn_datatype_fp32, 4, dims, nullptr, external,
                                       flags, &id[t]) == xnn_status_success;
    };
    if (!define(0, 1, input_id, XNN_VALUE_FLAG_EXTERNAL_INPUT))
        return false;
    for (uint32_t t = 1; t < tensors; ++t) {
        uint32_t external = XNN_INVALID_VALUE_ID, flags = 0;
        // A tensor listed as outs[2] gets external id 3, the id its buffer is bound to at the end.
        for (uint32_t o = 0; o < detector_output_count; ++o)
            if (outs[o] == t)
                external = 1 + o, flags = XNN_VALUE_FLAG_EXTERNAL_OUTPUT;
        if (!define(t, shapes[t].c, external, flags))
            return false;
    }
    auto constant = [&](std::vector<float> v, std::vector<size_t> dims) {
        x->constants.push_back(std::move(v));
        uint32_t cid = XNN_INVALID_VALUE_ID;
        xnn_define_tensor_value(x->subgraph, xnn_datatype_fp32, dims.size(), dims.data(),
                                x->constants.back().data(), XNN_INVALID_VALUE_ID, 0, &cid);
        return cid;
    };
    const float lo = -std::numeric_limits<float>::infinity();
    const float hi = std::numeric_limits<float>::infinity();
    // An operation adds at most two constants, kernel and bias, so the outer vector never has to
    // grow while XNNPACK holds pointers to the data.
    x->constants.reserve(size_t(ops) * 2 + 64);
    for (uint32_t i = 0; i < ops; ++i) {
        const uint32_t *f = &rec[size_t(i) * op_field_count];
        const uint32_t in = f[op_field_input], out = f[op_field_output], k = f[op_field_kernel];
        const uint32_t s = f[op_field_stride], res = f[op_field_residual];
        const uint32_t pt = f[op_field_pad_top], pl = f[op_field_pad_left];
        const uint32_t pb = f[op_field_pad_bottom], pr = f[op_field_pad_right];
        const uint32_t cin = shapes[in].c, cout = shapes[out].c;
        const float out_min = f[op_field_relu] ? 0.0f : lo;
        // With a residual the clamp has to wait for the sum: a convolution result of -2 plus a
        // skip of 3 is 1, but clamping first would give 3.
        const float conv_min = res == detector_no_tensor ? out_min : lo;
        xnn_status st = xnn_status_success;
        uint32_t conv_out = id[out];
        if (res != detector_no_tensor) { // the sum goes to `out`, the convolution elsewhere
            const size_t dims[4] = {1, shapes[out].h, shapes[out].w, cout};
            xnn_define_tensor_value(x->subgraph, xnn_datatype_fp32, 4, dims, nullptr,
                                    XNN_INVALID_VALUE_ID, 0, &conv_out);
        }
        if (f[op_field_kind] == detector_op_conv) {
            const std::vector<float> w = floats(size_t(k) * k * cin * cout);
            const std::vector<float> bias = floats(cout);
            // OHWI, the input's three channels summed as ours does (grey input).
            const uint32_t ci_used = in == 0 ? 1 : cin;
            std::vector<float> ohwi(size_t(cout) * k * k * ci_used, 0.0f);
            // The file orders weights by position, input channel, output channel; XNNPACK wants
            // the output channel first. For the grey input with k = 3, cin = 3 and cout = 24,
            // position 4 of output 2 sums w[290], w[314] and w[338] into ohwi[22]. One channel
            // with the summed weight equals three channels that carry the same grey value.
            for (uint32_t co = 0; co < cout; ++co)
                for (uint32_t t = 0; t < k * k; ++t)
                    for (uint32_t ci = 0; ci < cin; ++ci)
                        ohwi[(size_t(co) * k * k + t) * ci_used + (in == 0 ? 0 : ci)] +=
                            w[(size_t(t) * cin + ci) * cout + co];
            const uint32_t wid = constant(ohwi, {cout, k, k, ci_used});
            const uint32_t bid = constant(bias, {cout});
            // Padding goes in as top, right, bottom, left, not in the order the fields were read
            // above.
            st =
                xnn_define_convolution_2d(x->subgraph, pt, pr, pb, pl, k, k, s, s, 1, 1, 1, ci_used,
                                          cout, conv_min, hi, id[in], wid, bid, conv_out, 0);
        } else if (f[op_field_kind] == detector_op_depthwise) {
            const std::vector<float> w = floats(size_t(k) * k * cin);
            const std::vector<float> bias = floats(cout);
            // The file's order already fits here, so the weights go in unchanged.
            const uint32_t wid = constant(w, {1, k, k, cin});
            const uint32_t bid = constant(bias, {cout});
            st = xnn_define_depthwise_convolution_2d(x->subgraph, pt, pr, pb, pl, k, k, s, s, 1, 1,
                                                     1, cin, conv_min, hi, id[in], wid, bid,
                                                     conv_out, 0);
        } else if (f[op_field_kind] == detector_op_pointwise) {
            const std::vector<float> w = floats(size_t(cin) * cout);
            const std::vector<float> bias = floats(cout);
            std::vector<float> oi(size_t(cout) * cin);
            // Transposes input-by-output into output-by-input: with cin = 2 and cout = 3, w[2]
            // (input 0, output 2) lands in oi[4].
            for (uint32_t co = 0; co < cout; ++co)
                for (uint32_t ci = 0; ci < cin; ++ci)
                    oi[size_t(co) * cin + ci] = w[size_t(ci) * cout + co];
            const uint32_t wid = constant(oi, {cout, 1, 1, cin});
            const uint32_t bid = constant(bias, {cout});
            st = xnn_define_convolution_2d(x->subgraph, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, cin, cout,
                                           conv_min, hi, id[in], wid, bid, conv_out, 0);
        } else if (f[op_field_kind] == detector_op_maxpool) {
            // The stride is the kernel size, so windows do not overlap. A pool has no weights, and
            // `at` stays where it is.
            st = xnn_define_max_pooling_2d(x->subgraph, 0, 0, 0, 0, k, k, k, k, 1, 1, out_min, hi,
                                           id[in], id[out], 0);
        } else {
            return false;
        }
        if (st != xnn_status_success)
            return false;
        if (res != detector_no_tensor) {
            uint32_t addend = id[res];
            if (shapes[res].c < cout) { // the skip's channels padded with zeros
                const size_t dims[4] = {1, shapes[out].h, shapes[out].w, cout};
                xnn_define_tensor_value(x->subgraph, xnn_datatype_fp32, 4, dims, nullptr,
                                        XNN_INVALID_VALUE_ID, 0, &addend);
                const size_t pre[4] = {0, 0, 0, 0};
                // A skip of 24 channels added to an output of 28 gets 4 zero channels at the end.
                // Height and width are not padded, so they must already agree.
                const size_t post[4] = {0, 0, 0, cout - shapes[res].c};
                if (xnn_define_static_constant_pad(x->subgraph, pre, post, 0.0f, id[res], addend,
                                                   0) != xnn_status_success)
                    return false;
            }
            if (xnn_define_add2(x->subgraph, out_min, hi, conv_out, addend, id[out], 0) !=
                xnn_status_success)
                return false;
        }
    }
    // The null thread pool keeps all work on the calling thread.
    if (xnn_create_runtime_v2(x->subgraph, nullptr, 0, &x->runtime) != xnn_status_success)
        return false;
    x->input.assign(size_t(x->side) * x->side, 0.0f);
    std::vector<xnn_external_value> ext;
    ext.push_back({input_id, x->input.data()});
    for (uint32_t o = 0; o < detector_output_count; ++o) {
        const shape &s = shapes[outs[o]];
        // Growing the outer vector moves the inner ones without moving their data, so pointers
        // already stored in ext stay good.
        x->outputs.emplace_back(size_t(s.h) * s.w * s.c);
        ext.push_back({1 + o, x->outputs.back().data()});
    }
    return xnn_setup_runtime(x->runtime, ext.size(), ext.data()) == xnn_status_success;
}

} // namespace

xnnpack_net *xnnpack_net_load(const char *path)
{
    // Initialisation is tried once per process, and a failure is remembered for every later load.
    static const bool initialised = xnn_initialize(nullptr) == xnn_status_success;
    if (!initialised)
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives no bytes, which build rejects by its size test.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    xnnpack_net *x = new xnnpack_net;
    if (!build(x, bytes)) {
        delete x;
        return nullptr;
    }
    return x;
}

void xnnpack_net_free(xnnpack_net *x)
{
    delete x;
}

float *xnnpack_net_input(xnnpack_net *x)
{
    return x->input.data();
}

// Reads whatever the input buffer holds now and overwrites the previous outputs in place, so copy
// results that must survive the next run.
bool xnnpack_net_run(xnnpack_net *x)
{
    return xnn_invoke_runtime(x->runtime) == xnn_status_success;
}

const float *xnnpack_net_output(const xnnpack_net *x, int index, int *count)
{
    *count = static_cast<int>(x->outputs[index].size());
    // Points into the network's own buffer, height x width x channels floats, in the order of the
    // file's output list.
    return x->outputs[index].data();
}
