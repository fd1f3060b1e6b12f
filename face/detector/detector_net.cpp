#include "detector_net.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "system_block.h"

#include "detector_format.h"
#include "detector_plan.h"

namespace
{

constexpr size_t buffer_align = 64;
constexpr size_t header_words = 3; // version, tensors, operations
// All tensors together, in floats: a damaged file cannot ask for more (the
// 256 network needs 9.3 million before its depthwise outputs are dropped).
constexpr size_t detector_max_tensor_floats = size_t(32) << 20;
// Multiply-adds of a whole run, likewise (the 256 network: about 0.2 G).
constexpr uint64_t detector_max_multiply_adds = uint64_t(1) << 30;

int aligned_channels(int c)
{
    return (c + detector_channel_align - 1) / detector_channel_align * detector_channel_align;
}

// One block of floats, zeroed, its data aligned to buffer_align inside a
// plain allocation (the Windows C library has no aligned_alloc).
// A large one comes from the system (system_block.h): the tensors are
// made again with every tracker, on threads started again and again.
struct float_block {
    char *raw = nullptr;
    size_t bytes = 0;
    float *data = nullptr;
};

bool block_make(float_block *b, size_t count)
{
    const size_t bytes = count * sizeof(float) + buffer_align;
    char *raw = static_cast<char *>(system_block_alloc(bytes));
    if (!raw)
        return false;
    const size_t misalign = reinterpret_cast<uintptr_t>(raw) % buffer_align;
    b->raw = raw;
    b->bytes = bytes;
    b->data = reinterpret_cast<float *>(raw + (misalign ? buffer_align - misalign : 0));
    return true;
}

// Walks the file's bytes without stepping past end. A failed read leaves p where it is and clears
// ok, which stays false, so a caller can read a run of values and test once.
struct file_reader {
    const uint8_t *p, *end;
    bool ok = true;

    uint32_t u32()
    {
        if (end - p < 4) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(p[i]) << (8 * i);
        p += 4;
        return v;
    }

    const uint8_t *take(size_t n)
    {
        if (static_cast<size_t>(end - p) < n) {
            ok = false;
            return nullptr;
        }
        const uint8_t *at = p;
        p += n;
        return at;
    }
};

struct shape {
    uint32_t h, w, c;
};

// The whole file, from the system (system_block.h): read again with every
// tracker, on a fresh thread.
using file_bytes = std::vector<uint8_t, system_allocator<uint8_t>>;

bool read_whole_file(const char *path, file_bytes *bytes)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size > 0 && size < (64l << 20) && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes->resize(static_cast<size_t>(size));
        ok = std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
    }
    std::fclose(f);
    return ok;
}

float read_f32(const uint8_t *p)
{
    float v;
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "floats are read in place");
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// Rows or columns [begin, end) of a tensor; empty when begin >= end.
struct span {
    int begin = 0, end = 0;
};

// Also covers the gap between the two: [2, 4) and [7, 9) give [2, 9). Empty spans are handled
// first, or a default {0, 0} joined to [5, 9) would stretch it to [0, 9).
span hull(span a, span b)
{
    if (a.begin >= a.end)
        return b;
    if (b.begin >= b.end)
        return a;
    return {std::min(a.begin, b.begin), std::max(a.end, b.end)};
}

// A rectangle of a tensor's pixels; empty when either span is.
struct area {
    span rows, cols;
};

bool is_empty(area a)
{
    return a.rows.begin >= a.rows.end || a.cols.begin >= a.cols.end;
}

// The smallest rectangle holding both.
area hull(area a, area b)
{
    // Tested on whole areas before the axes are joined: an area with no rows may still have
    // columns, and those would widen the result.
    if (is_empty(a))
        return b;
    if (is_empty(b))
        return a;
    return {hull(a.rows, b.rows), hull(a.cols, b.cols)};
}

// The tensors a step reads and writes, by index.
struct step_tensors {
    uint32_t in, residual, out;
};

struct detector_net {
    const detector_kernels *kernels = nullptr;
    int side = 0;
    std::vector<float_block> blocks; // every buffer, freed together
    std::vector<detector_tensor_view> tensors;
    // In the file's order. Fusing stores a pointer from one element to the next, so nothing may be
    // added or moved after it.
    std::vector<detector_step> steps;
    std::vector<step_tensors> links;
    // The part of each tensor that some run has computed from a picture: the
    // rest still holds what a blank input gives (the run at load time).
    std::vector<area> touched;
    std::vector<area> current; // the part that depends on this run's picture
    detector_tensor_view outputs[detector_output_count];
    float *compact[detector_output_count]; // the outputs without their channel padding
    float *input = nullptr;

    ~detector_net()
    {
        for (float_block &b : blocks)
            system_block_free(b.raw, b.bytes);
    }

    // Gives back the block holding `data` (a tensor no step reads any more).
    void release(const float *data)
    {
        for (float_block &b : blocks)
            if (b.data == data) {
                system_block_free(b.raw, b.bytes);
                b.raw = nullptr;
                b.data = nullptr;
            }
    }

    float *block(size_t count)
    {
        float_block b;
        if (!block_make(&b, count))
            return nullptr;
        blocks.push_back(b);
        return b.data;
    }
};

namespace
{

// Checks one operation record against the shapes and fills its step, with
// its weights repacked to the padded channel strides. False for anything a
// well-formed file would not hold.
bool make_step(detector_net *net, const uint32_t *f, const std::vector<shape> &shapes,
               std::vector<bool> &written, file_reader &r, uint64_t *multiply_adds,
               detector_step *s)
{
    const uint32_t kind = f[op_field_kind], in = f[op_field_input], out = f[op_field_output];
    const uint32_t res = f[op_field_residual], k = f[op_field_kernel], stride = f[op_field_stride];
    const size_t tensor_count = shapes.size();
    // Inputs must already be written and outputs not yet, so the file's order is a valid running
    // order, no step reads its own output, and refusing out == 0 keeps the picture from being
    // overwritten.
    if (in >= tensor_count || out >= tensor_count || out == 0 || written[out] || !written[in] ||
        f[op_field_relu] > 1 || k == 0 || k > detector_max_kernel || stride == 0 || stride > k)
        return false;
    // With each pad smaller than the window, no window lies wholly in the padding.
    for (int i = op_field_pad_top; i <= op_field_pad_right; ++i)
        if (f[i] >= k)
            return false;
    const shape si = shapes[in], so = shapes[out];
    const uint32_t pt = f[op_field_pad_top], pl = f[op_field_pad_left];
    const uint32_t pb = f[op_field_pad_bottom], pr = f[op_field_pad_right];
    const bool windowed = kind == detector_op_conv || kind == detector_op_depthwise;
    // The comparisons with k come first because the subtraction is unsigned and would wrap. With h
    // = 256, k = 5, stride 2 and pads 1 and 2, the output must have (259 - 5) / 2 + 1 = 128 rows.
    if (windowed &&
        (si.h + pt + pb < k || si.w + pl + pr < k || so.h != (si.h + pt + pb - k) / stride + 1 ||
         so.w != (si.w + pl + pr - k) / stride + 1))
        return false;
    if (kind == detector_op_pointwise && (k != 1 || stride != 1 || so.h != si.h || so.w != si.w))
        return false;
    if (kind == detector_op_depthwise && (so.c != si.c || (k != 3 && k != 5)))
        return false;
    if (kind == detector_op_maxpool && (stride != k || pt || pl || pb || pr || so.c != si.c ||
                                        so.h != si.h / k || so.w != si.w / k))
        return false;
    if (kind < detector_op_conv || kind > detector_op_maxpool)
        return false;
    if (res != detector_no_tensor) {
        if (kind != detector_op_pointwise || res >= tensor_count || !written[res] || res == out ||
            shapes[res].h != so.h || shapes[res].w != so.w || shapes[res].c > so.c)
            return false;
    }
    written[out] = true;
    const uint64_t pixels = uint64_t(so.h) * so.w;
    const uint64_t per_pixel = kind == detector_op_conv        ? uint64_t(k) * k * si.c * so.c
                               : kind == detector_op_pointwise ? uint64_t(si.c) * so.c
                                                               : uint64_t(k) * k * so.c;
    *multiply_adds += pixels * per_pixel;
    // One step is at most 2^20 pixels times 49 * 256 * 256, below 2^42, so the 64-bit sum cannot
    // wrap before this test stops the load.
    if (*multiply_adds > detector_max_multiply_adds)
        return false;

    *s = detector_step{};
    s->kind = kind;
    s->relu = f[op_field_relu] != 0;
    s->kernel = static_cast<int>(k);
    s->stride = static_cast<int>(stride);
    s->pad_top = static_cast<int>(pt);
    s->pad_left = static_cast<int>(pl);
    s->in = net->tensors[in];
    s->out = net->tensors[out];
    if (res != detector_no_tensor)
        s->residual = net->tensors[res];
    const int os = s->out.stride;
    const uint32_t cin = si.c, cout = so.c;
    // A weight row holds one value for each output channel. A dense convolution has a row for each
    // input channel of each window position, positions outermost, which is the layout
    // fold_grey_input sums over.
    size_t weights = 0, rows = 0, cols = 0;
    switch (kind) {
    case detector_op_conv:
        rows = size_t(k) * k * cin, cols = cout;
        break;
    case detector_op_depthwise:
        rows = size_t(k) * k, cols = cout;
        break;
    case detector_op_pointwise:
        rows = cin, cols = cout;
        break;
    default:
        break;
    }
    weights = rows * cols;
    if (kind == detector_op_maxpool)
        return true;
    const uint8_t *w = r.take(weights * 4), *b = r.take(size_t(cout) * 4);
    if (!w || !b)
        return false;
    // Depthwise weights keep the input's channel stride; the others the
    // output's, with one row per input value.
    float *packed = net->block(rows * os + os);
    if (!packed)
        return false;
    // Widens the rows from cols to os values: with cols 6 and os 8, value 1 of row 2 moves from 13
    // to 17. The bias is stored behind them as one more row.
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < cols; ++j)
            packed[i * os + j] = read_f32(w + (i * cols + j) * 4);
    for (size_t j = 0; j < cout; ++j)
        packed[rows * os + j] = read_f32(b + j * 4);
    s->weights = packed;
    s->bias = packed + rows * os;
    // Room for one window's input values, padded, at each column of an output row. Folding can
    // only shorten patch_stride later, so this size stays enough.
    if (kind == detector_op_conv) {
        s->patch_stride = aligned_channels(static_cast<int>(rows));
        s->scratch = net->block(size_t(s->patch_stride) * so.w);
        if (!s->scratch)
            return false;
    }
    return true;
}

// The input's three equal channels folded into one: every dense convolution
// reading the input gets its weights summed over the three. Only dense
// convolutions may read the input, a packed plane of one channel.
bool fold_grey_input(detector_net *net, std::vector<shape> &shapes)
{
    for (detector_step &s : net->steps) {
        if (s.in.data != net->tensors[0].data && s.residual.data != net->tensors[0].data)
            continue;
        if (s.kind != detector_op_conv || s.residual.data)
            return false;
        // The buffer was allocated with channel padding even for a one-channel file; from here on
        // the pixels are adjacent floats at its start.
        s.in.stride = 1;
        if (shapes[0].c == 1)
            continue;
        const int os = s.out.stride, taps = s.kernel * s.kernel;
        float *w = const_cast<float *>(s.weights);
        // Works in place from the front: tap t writes row t and reads rows 3t to 3t + 2, so no row
        // is overwritten before it has been summed. Tap 2, for example, sums rows 6 to 8 into row
        // 2.
        for (int t = 0; t < taps; ++t)
            for (int j = 0; j < os; ++j) {
                float sum = 0;
                for (int c = 0; c < 3; ++c)
                    sum += w[(t * 3 + c) * os + j];
                w[t * os + j] = sum;
            }
        // The bias follows the (now shorter) weight rows.
        std::memmove(w + taps * os, s.bias, sizeof(float) * os);
        s.bias = w + taps * os;
        s.in.channels = 1;
        s.patch_stride = aligned_channels(taps);
    }
    net->tensors[0].channels = 1;
    net->tensors[0].stride = 1;
    shapes[0].c = 1;
    return true;
}

// Each depthwise step whose output only the next step reads, a 1 x 1
// convolution, runs that step with it row by row.
bool fuse_depthwise_pointwise(detector_net *net)
{
    std::vector<detector_step> &steps = net->steps;
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        detector_step &d = steps[i], &p = steps[i + 1];
        if (d.kind != detector_op_depthwise || p.kind != detector_op_pointwise ||
            p.in.data != d.out.data)
            continue;
        bool other_reader = false;
        for (size_t j = 0; j < steps.size(); ++j)
            other_reader = other_reader || (j != i + 1 && (steps[j].in.data == d.out.data ||
                                                           steps[j].residual.data == d.out.data));
        // The network's outputs count as readers too: they are copied out after the run, so they
        // need their full tensor.
        for (uint32_t o = 0; o < detector_output_count; ++o)
            other_reader = other_reader || net->outputs[o].data == d.out.data;
        if (other_reader)
            continue;
        d.scratch = net->block(size_t(d.out.width) * d.out.stride);
        if (!d.scratch)
            return false;
        // The pair runs as one kernel call on d. The 1 x 1 step stays in the list, marked skipped,
        // so steps and links keep matching indexes.
        d.then = &p;
        p.skipped = true;
        // Its output lives a row at a time in the scratch row now.
        net->release(d.out.data);
        d.out.data = nullptr;
        p.in.data = nullptr;
    }
    return true;
}

bool load(detector_net *net, const file_bytes &bytes)
{
    file_reader r{bytes.data(), bytes.data() + bytes.size()};
    const uint8_t *magic = r.take(sizeof detector_file_magic);
    if (!magic || std::memcmp(magic, detector_file_magic, sizeof detector_file_magic) != 0)
        return false;
    uint32_t head[header_words];
    for (uint32_t &h : head)
        h = r.u32();
    const uint32_t tensor_count = head[1], op_count = head[2];
    if (!r.ok || head[0] != detector_file_version || tensor_count < 2 ||
        tensor_count > detector_max_tensors || op_count == 0 || op_count > detector_max_ops)
        return false;
    std::vector<shape> shapes(tensor_count);
    for (shape &s : shapes) {
        s = {r.u32(), r.u32(), r.u32()};
        if (!r.ok || s.h == 0 || s.w == 0 || s.c == 0 || s.h > detector_max_side ||
            s.w > detector_max_side || s.c > detector_max_channels)
            return false;
    }
    if (shapes[0].h != shapes[0].w || (shapes[0].c != 1 && shapes[0].c != 3))
        return false;
    net->side = static_cast<int>(shapes[0].h);
    std::vector<uint32_t> records(size_t(op_count) * op_field_count);
    for (uint32_t &v : records)
        v = r.u32();
    uint32_t outputs[detector_output_count];
    for (uint32_t &o : outputs)
        o = r.u32();
    if (!r.ok)
        return false;

    // Every tensor its own buffer: simple, and small enough for these
    // networks (a few megabytes).
    size_t widest_row = 0;
    size_t total = 0;
    for (const shape &s : shapes)
        total += size_t(s.h) * s.w * aligned_channels(static_cast<int>(s.c));
    if (total > detector_max_tensor_floats)
        return false;
    for (const shape &s : shapes) {
        const int stride = aligned_channels(static_cast<int>(s.c));
        const size_t count = size_t(s.h) * s.w * stride;
        float *data = net->block(count);
        if (!data)
            return false;
        net->tensors.push_back(
            {data, static_cast<int>(s.h), static_cast<int>(s.w), static_cast<int>(s.c), stride});
        widest_row = std::max(widest_row, size_t(s.w) * stride);
    }
    // The input plane is one channel whatever the file says.
    std::vector<bool> written(tensor_count, false);
    uint64_t multiply_adds = 0;
    written[0] = true;
    for (uint32_t i = 0; i < op_count; ++i) {
        detector_step s;
        const uint32_t *f = &records[size_t(i) * op_field_count];
        if (!make_step(net, f, shapes, written, r, &multiply_adds, &s))
            return false;
        net->steps.push_back(s);
        net->links.push_back({f[op_field_input], f[op_field_residual], f[op_field_output]});
    }
    const uint8_t *end = r.take(sizeof detector_file_end);
    if (!end || std::memcmp(end, detector_file_end, sizeof detector_file_end) != 0 || r.p != r.end)
        return false;
    for (int i = 0; i < static_cast<int>(detector_output_count); ++i) {
        if (outputs[i] >= tensor_count || outputs[i] == 0 || !written[outputs[i]])
            return false;
        net->outputs[i] = net->tensors[outputs[i]];
    }
    const float *zero_row = net->block(widest_row);
    if (!zero_row || !fold_grey_input(net, shapes))
        return false;
    for (detector_step &s : net->steps)
        s.zero_row = zero_row;
    if (!fuse_depthwise_pointwise(net))
        return false;
    for (int i = 0; i < static_cast<int>(detector_output_count); ++i) {
        const detector_tensor_view &v = net->outputs[i];
        net->compact[i] = net->block(size_t(v.height) * v.width * v.channels);
        if (!net->compact[i])
            return false;
    }
    net->input = net->tensors[0].data;
    net->kernels = detector_kernels_best();
    net->touched.assign(tensor_count, area{});
    net->current.assign(tensor_count, area{});
    // Every tensor filled with what a blank picture gives, once: a run then
    // computes only the rows its picture reaches.
    std::fill(net->input, net->input + size_t(net->side) * net->side, detector_blank_input);
    detector_net_run(net);
    net->touched.assign(tensor_count, area{});
    return true;
}

} // namespace

detector_net *detector_net_load(const char *path)
{
    file_bytes bytes;
    if (!path || !read_whole_file(path, &bytes))
        return nullptr;
    detector_net *net = new (std::nothrow) detector_net;
    if (!net)
        return nullptr;
    bool ok = false;
    try {
        ok = load(net, bytes);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    if (!ok) {
        delete net;
        return nullptr;
    }
    return net;
}

void detector_net_free(detector_net *net)
{
    delete net;
}

int detector_net_side(const detector_net *net)
{
    return net->side;
}

// Holds side x side floats, row after row. Pixels outside the area given to a run must hold
// detector_blank_input, because results that depend only on them are kept from the blank run.
float *detector_net_input(detector_net *net)
{
    return net->input;
}

namespace
{

// Output rows (or columns) of a k x k window with `stride` and `pad` over
// input rows `in`.
span window_span(span in, int k, int stride, int pad, int out_size)
{
    if (in.begin >= in.end)
        return {};
    const int first = in.begin + pad - k + 1; // the first output row reaches in.begin
    // With k 3, stride 2 and pad 1, input rows [10, 20) give first = 9 and so [5, 11): output 5
    // reads rows 9 to 11 and output 10 reads rows 19 to 21. A first at or below zero means the top
    // output row is already reached.
    span out{first <= 0 ? 0 : (first + stride - 1) / stride, (in.end - 1 + pad) / stride + 1};
    out.begin = std::max(0, out.begin);
    out.end = std::min(out_size, out.end);
    return out;
}

// Pooling windows do not overlap, so begin rounds down and end rounds up: rows [3, 6) with k = 2
// give [1, 3). Clipping to out_size drops leftover input rows that fill no whole window.
span pooled_span(span in, int k, int out_size)
{
    return in.begin >= in.end ? span{}
                              : span{in.begin / k, std::min(out_size, (in.end + k - 1) / k)};
}

area area_reached(const detector_net *net, const detector_step &s, const step_tensors &t)
{
    const area in = net->current[t.in];
    // A 1 x 1 step goes on with an empty input, as its residual may still carry part of the
    // picture.
    if (is_empty(in) && s.kind != detector_op_pointwise)
        return {};
    switch (s.kind) {
    case detector_op_conv:
    case detector_op_depthwise:
        return {window_span(in.rows, s.kernel, s.stride, s.pad_top, s.out.height),
                window_span(in.cols, s.kernel, s.stride, s.pad_left, s.out.width)};
    case detector_op_maxpool:
        return {pooled_span(in.rows, s.kernel, s.out.height),
                pooled_span(in.cols, s.kernel, s.out.width)};
    default: // pointwise
        return hull(in, t.residual == detector_no_tensor ? area{} : net->current[t.residual]);
    }
}

} // namespace

void detector_net_run(detector_net *net)
{
    detector_net_run_area(net, 0, net->side, 0, net->side);
}

void detector_net_run_rows(detector_net *net, int first_row, int end_row)
{
    detector_net_run_area(net, first_row, end_row, 0, net->side);
}

void detector_net_run_area(detector_net *net, int first_row, int end_row, int first_col,
                           int end_col)
{
    std::fill(net->current.begin(), net->current.end(), area{});
    // Clipped to the picture, so an area wholly outside it comes out empty. Steps with a touched
    // part are computed even then, which takes them back to blank values.
    net->current[0] = {{std::max(0, first_row), std::min(net->side, end_row)},
                       {std::max(0, first_col), std::min(net->side, end_col)}};
    if (is_empty(net->current[0]))
        net->current[0] = area{};
    for (size_t i = 0; i < net->steps.size(); ++i) {
        detector_step &s = net->steps[i];
        const step_tensors &t = net->links[i];
        area part = area_reached(net, s, t);
        if (s.skipped)
            continue; // run by the step before, which set its part
        if (s.then) {
            // The 1 x 1 convolution's part: the depthwise part and its residual's.
            const step_tensors &pt = net->links[i + 1];
            // Set first, because area_reached reads it as the input part of the 1 x 1 step.
            net->current[t.out] = part;
            part = area_reached(net, *s.then, pt);
            part = hull(part, net->touched[pt.out]);
            net->touched[pt.out] = part;
            net->current[pt.out] = part;
        } else {
            // What an earlier picture changed has to be computed again even where this one misses
            // it, or the old values would remain. Later steps must see the joined part as changed,
            // so it goes into current as well; touched only grows from one run to the next.
            part = hull(part, net->touched[t.out]);
            net->touched[t.out] = part;
            net->current[t.out] = part;
        }
        if (is_empty(part))
            continue;
        // For a fused pair these are the bounds of the 1 x 1 output, set on the depthwise step
        // that runs both.
        s.row_begin = part.rows.begin;
        s.row_end = part.rows.end;
        s.col_begin = part.cols.begin;
        s.col_end = part.cols.end;
        net->kernels->run(&s);
    }
    for (int i = 0; i < static_cast<int>(detector_output_count); ++i) {
        const detector_tensor_view &v = net->outputs[i];
        const int pixels = v.height * v.width;
        float *out = net->compact[i];
        // Squeezes out the channel padding: with 10 channels and a stride of 16, pixel 3 moves
        // from index 48 to 30. This happens on each run, whether or not the output was computed
        // again.
        for (int p = 0; p < pixels; ++p)
            for (int c = 0; c < v.channels; ++c)
                out[p * v.channels + c] = v.data[p * v.stride + c];
    }
}

bool detector_net_choose(detector_net *net, const char *kernels)
{
    const detector_kernels *k = detector_kernels_named(kernels);
    // An unknown name, or a set this processor cannot run, leaves the present kernels in place.
    if (k)
        net->kernels = k;
    return k != nullptr;
}

const char *detector_net_kernels(const detector_net *net)
{
    return net->kernels->name;
}

// The pointer stays the same for the net's life, but each run overwrites what it holds. Pixels
// follow row by row with their channels together; an index out of range gives null and leaves
// *count as it was.
const float *detector_net_output(const detector_net *net, int index, int *count)
{
    if (index < 0 || index >= static_cast<int>(detector_output_count))
        return nullptr;
    const detector_tensor_view &v = net->outputs[index];
    if (count)
        *count = v.height * v.width * v.channels;
    return net->compact[index];
}
