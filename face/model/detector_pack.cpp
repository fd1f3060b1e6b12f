// Build-time tool: repacks a BlazeFace ONNX network (as converted by tf2onnx)
// into the detector's own flat network file (detector_file.md), so that the
// backend runs the network without an ONNX or protobuf library.
//
//   glowcam_detector_pack <network.onnx> <packed file>
//
// Only what these networks use is understood: the NHWC-to-NCHW transpose at
// the input, convolutions (dense, depthwise, 1 x 1), ReLU, 2 x 2 max pooling,
// the channel padding TensorFlow writes as a concat with zeros, residual adds
// and the transposes and reshapes of the four outputs. Anything else stops the
// tool with a message naming the node.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "detector_format.h"

namespace
{

// --- protobuf wire format, just enough for ONNX's ModelProto ---

struct field {
    uint32_t number = 0;
    uint32_t wire = 0;
    // Set for wire types 0, 1 and 5. A length-delimited field leaves the previous number here, so
    // read it only after checking the kind of field.
    uint64_t value = 0;            // varint, fixed32 or fixed64
    // Borrowed from the file's bytes, not copied. Null with size 0 for the other wire types.
    const uint8_t *data = nullptr; // length-delimited
    size_t size = 0;
};

// A cursor over borrowed bytes: reading moves p towards end. It is passed by value where the
// caller's own position must not move, and the bytes must outlive it.
struct reader {
    const uint8_t *p, *end;
};

// Seven bits a byte, lowest group first, the top bit meaning that more follow. The bytes AC 02
// give 0x2c + (2 << 7) = 44 + 256 = 300.
uint64_t read_varint(reader &r)
{
    uint64_t v = 0;
    // Shifts 0, 7, ... 63 allow ten bytes, the most a 64-bit number needs. A tenth byte that still
    // asks for more ends in the overlong error.
    for (int shift = 0; shift < 64; shift += 7) {
        if (r.p >= r.end)
            throw std::runtime_error("truncated varint");
        const uint8_t b = *r.p++;
        v |= static_cast<uint64_t>(b & 0x7f) << shift;
        if (b < 0x80)
            return v;
    }
    throw std::runtime_error("overlong varint");
}

// Reads one key and its payload and leaves the reader at the next key. False means a clean end
// between two fields; an end inside a field throws instead, so a cut file is not taken for a short
// one.
bool next_field(reader &r, field &f)
{
    if (r.p >= r.end)
        return false;
    const uint64_t key = read_varint(r);
    // The key holds the field number above three bits of wire type: 0x3a = 58 is field 7, wire
    // type 2.
    f.number = static_cast<uint32_t>(key >> 3);
    f.wire = static_cast<uint32_t>(key & 7);
    f.data = nullptr;
    f.size = 0;
    switch (f.wire) {
    case 0:
        f.value = read_varint(r);
        break;
    case 1:
    case 5: {
        const size_t n = f.wire == 1 ? 8 : 4;
        if (static_cast<size_t>(r.end - r.p) < n)
            throw std::runtime_error("truncated fixed field");
        // Cleared first because a 4-byte field fills only half of the value. On a little-endian
        // machine that is the low half, so the upper one stays zero.
        f.value = 0;
        std::memcpy(&f.value, r.p, n);
        r.p += n;
        break;
    }
    case 2: {
        const uint64_t n = read_varint(r);
        // The length is compared with what is left instead of being added to p, since a huge
        // length could carry the pointer past the end and wrap.
        if (n > static_cast<uint64_t>(r.end - r.p))
            throw std::runtime_error("truncated field");
        f.data = r.p;
        f.size = static_cast<size_t>(n);
        r.p += n;
        break;
    }
    default:
        throw std::runtime_error("unsupported wire type");
    }
    return true;
}

// A reader over a nested message. The outer reader has already stepped past these bytes, so the
// nested one may stop early without losing its place.
reader sub(const field &f)
{
    return {f.data, f.data + f.size};
}

std::string text(const field &f)
{
    return std::string(reinterpret_cast<const char *>(f.data), f.size);
}

// Repeated integers come packed (wire type 2) or one per field.
void add_ints(const field &f, std::vector<int64_t> &out)
{
    // A negative number is written as a ten-byte varint of its two's complement, so the cast gives
    // the sign back.
    if (f.wire == 0) {
        out.push_back(static_cast<int64_t>(f.value));
        return;
    }
    reader r = sub(f);
    while (r.p < r.end)
        out.push_back(static_cast<int64_t>(read_varint(r)));
}

// --- the ONNX records this tool reads ---

struct tensor_proto {
    // Outermost first. For a convolution's weights: output channels, input channels per group,
    // kernel height, kernel width.
    std::vector<int64_t> dims;
    int data_type = 0;
    std::vector<float> floats;
    std::vector<int64_t> ints;
};

// TensorProto data types. Raw bytes of another type are dropped, which leaves the tensor without
// values unless a typed field supplied them.
constexpr int onnx_float = 1, onnx_int64 = 7;

// Values may come as raw bytes or in the typed fields; both end up in the same vectors, so callers
// need not know which was used. Pass a null name for a tensor inside an attribute, which is known
// by the attribute's name.
tensor_proto read_tensor(reader r, std::string *name)
{
    tensor_proto t;
    // Kept until all fields are read: protobuf does not promise that the data type comes before
    // the raw bytes.
    std::string raw;
    field f;
    while (next_field(r, f)) {
        if (f.number == 1)
            add_ints(f, t.dims);
        else if (f.number == 2)
            t.data_type = static_cast<int>(f.value);
        else if (f.number == 8 && name)
            *name = text(f);
        else if (f.number == 9)
            raw = text(f);
        else if (f.number == 4) { // float_data
            // One value per field arrives as its 32 bits in an integer. Otherwise the field is
            // packed and holds floats back to back.
            if (f.wire == 5) {
                float v;
                uint32_t bits = static_cast<uint32_t>(f.value);
                std::memcpy(&v, &bits, 4);
                t.floats.push_back(v);
            } else {
                for (size_t i = 0; i + 4 <= f.size; i += 4) {
                    float v;
                    std::memcpy(&v, f.data + i, 4);
                    t.floats.push_back(v);
                }
            }
        } else if (f.number == 7) // int64_data
            add_ints(f, t.ints);
    }
    // Raw bytes replace what the typed fields gave. The copy takes ONNX's little-endian order as
    // the machine's own, which main asserts at build time.
    if (!raw.empty() && t.data_type == onnx_float) {
        t.floats.resize(raw.size() / 4);
        std::memcpy(t.floats.data(), raw.data(), t.floats.size() * 4);
    } else if (!raw.empty() && t.data_type == onnx_int64) {
        t.ints.resize(raw.size() / 8);
        std::memcpy(t.ints.data(), raw.data(), t.ints.size() * 8);
    }
    return t;
}

// Which member counts depends on the attribute: i for a single number such as group, ints for
// lists such as pads, t for ConstantOfShape's value. The others keep their defaults.
struct attribute {
    int64_t i = 0;
    std::vector<int64_t> ints;
    bool has_tensor = false;
    tensor_proto t;
};

struct node {
    std::string op, name;
    // Value names, not indices: a node is linked to another by an output and an input of the same
    // name.
    std::vector<std::string> inputs, outputs;
    std::map<std::string, attribute> attrs;
};

node read_node(reader r)
{
    node n;
    field f;
    while (next_field(r, f)) {
        if (f.number == 1)
            n.inputs.push_back(text(f));
        else if (f.number == 2)
            n.outputs.push_back(text(f));
        else if (f.number == 3)
            n.name = text(f);
        else if (f.number == 4)
            n.op = text(f);
        else if (f.number == 5) {
            reader a = sub(f);
            std::string name;
            // Collected apart and stored after the loop, since the name may come after the values
            // it belongs to.
            attribute at;
            field g;
            while (next_field(a, g)) {
                if (g.number == 1)
                    name = text(g);
                else if (g.number == 3)
                    at.i = static_cast<int64_t>(g.value);
                else if (g.number == 8)
                    add_ints(g, at.ints);
                else if (g.number == 5) {
                    at.has_tensor = true;
                    at.t = read_tensor(sub(g), nullptr);
                }
            }
            n.attrs[name] = at;
        }
    }
    return n;
}

struct graph {
    std::vector<node> nodes;
    std::map<std::string, tensor_proto> initializers;
    std::vector<std::string> inputs, outputs;
    // Dimensions of the first input, the picture.
    std::vector<int64_t> input_dims;
};

// A ValueInfoProto's name and, for a tensor type, its dimensions.
std::string value_info(reader r, std::vector<int64_t> *dims)
{
    std::string name;
    field f;
    while (next_field(r, f)) {
        if (f.number == 1)
            name = text(f);
        else if (f.number == 2 && dims) { // TypeProto
            // The dimensions lie four messages deep: TypeProto, its tensor type, the shape, then
            // one message for each dimension. Unrelated fields on the way are skipped.
            reader t = sub(f);
            field tt;
            while (next_field(t, tt)) {
                if (tt.number != 1) // tensor_type
                    continue;
                reader tensor = sub(tt);
                field sh;
                while (next_field(tensor, sh)) {
                    if (sh.number != 2) // shape
                        continue;
                    reader shape = sub(sh);
                    field d;
                    while (next_field(shape, d)) {
                        if (d.number != 1)
                            continue;
                        reader dim = sub(d);
                        field v;
                        // Stays -1 for a dimension without a number, such as a symbolic batch
                        // size. It is still pushed, so that the later ones keep their positions,
                        // and main refuses it.
                        int64_t size = -1;
                        while (next_field(dim, v))
                            if (v.number == 1)
                                size = static_cast<int64_t>(v.value);
                        dims->push_back(size);
                    }
                }
            }
        }
    }
    return name;
}

graph read_model(const std::vector<uint8_t> &bytes)
{
    reader m{bytes.data(), bytes.data() + bytes.size()};
    field f;
    graph g;
    bool found = false;
    while (next_field(m, f)) {
        // Field 7 of ModelProto is the graph. The rest, such as producer and operator set records,
        // is passed over unread.
        if (f.number != 7 || f.wire != 2)
            continue;
        found = true;
        reader r = sub(f);
        field h;
        while (next_field(r, h)) {
            if (h.number == 1)
                g.nodes.push_back(read_node(sub(h)));
            else if (h.number == 5) {
                std::string name;
                tensor_proto t = read_tensor(sub(h), &name);
                g.initializers[name] = t;
            } else if (h.number == 11) {
                std::vector<int64_t> dims;
                g.inputs.push_back(value_info(sub(h), &dims));
                // True just after the first input is added, so further inputs do not overwrite the
                // picture's dimensions.
                if (g.inputs.size() == 1)
                    g.input_dims = dims;
            } else if (h.number == 12)
                g.outputs.push_back(value_info(sub(h), nullptr));
        }
    }
    if (!found)
        throw std::runtime_error("no graph");
    return g;
}

// --- translation into the packed network ---

struct shape {
    uint32_t h = 0, w = 0, c = 0;
};

// What an ONNX value name stands for: a tensor of ours, possibly seen with
// zero channels appended (TensorFlow's channel padding), or a pending
// pointwise result whose residual add and ReLU may still be folded in.
struct value {
    uint32_t tensor = detector_no_tensor;
    // The total after padding, not the number of channels added: a 24-channel tensor with 4 zero
    // channels appended has 28 here.
    uint32_t padded_channels = 0; // 0: not padded
};

// Turns the graph into ops in one pass. conv and maxpool each append a tensor, an op and a weight
// block; add and relu alter an op already there; transposes, reshapes and the padding concat only
// give a tensor another name. The input must be set up as tensor 0 before run.
struct packer {
    // Held by reference, so the graph must outlive the packer.
    const graph &g;
    std::vector<shape> tensors;
    std::vector<std::vector<uint32_t>> ops;
    // One block per op at the same index, empty where the op has no weights.
    std::vector<std::vector<float>> weights;
    std::map<std::string, value> values;
    // How many node inputs and graph outputs read each name; run counts them before any node is
    // translated.
    std::map<std::string, int> uses;
    std::vector<int> producer; // op writing each tensor, -1 for the input
    uint32_t outputs[detector_output_count] = {detector_no_tensor, detector_no_tensor,
                                               detector_no_tensor, detector_no_tensor};

    explicit packer(const graph &graph) : g(graph) {}

    // [[noreturn]] lets callers use it as the end of a branch: conv's last case leaves kind unset
    // because nothing after it runs.
    [[noreturn]] void fail(const node &n, const std::string &why)
    {
        throw std::runtime_error(n.op + " node " + n.name + ": " + why);
    }

    const tensor_proto &initializer(const node &n, size_t i)
    {
        if (i >= n.inputs.size())
            fail(n, "missing input");
        auto it = g.initializers.find(n.inputs[i]);
        if (it == g.initializers.end())
            fail(n, "input " + n.inputs[i] + " is not a constant");
        return it->second;
    }

    // Needs the producing node to come earlier in the list. ONNX requires nodes in that order, so
    // one pass is enough.
    value input_value(const node &n, size_t i)
    {
        if (i >= n.inputs.size())
            fail(n, "missing input");
        auto it = values.find(n.inputs[i]);
        if (it == values.end())
            fail(n, "input " + n.inputs[i] + " not produced yet");
        return it->second;
    }

    // No tensor really holds the padded zeros. They exist as a note in value, which add alone
    // knows how to honour, so other readers must refuse it.
    uint32_t plain_input(const node &n, size_t i)
    {
        const value v = input_value(n, i);
        if (v.padded_channels)
            fail(n, "a channel-padded value feeds something other than an add");
        return v.tensor;
    }

    std::vector<int64_t> ints(const node &n, const char *name, std::vector<int64_t> fallback)
    {
        auto it = n.attrs.find(name);
        return it == n.attrs.end() ? fallback : it->second.ints;
    }

    // Call it just before pushing the op that writes the tensor: the producer recorded is the
    // index that op is about to get. Pushing first would name the op after it.
    uint32_t new_tensor(shape s)
    {
        if (s.h == 0 || s.w == 0 || s.c == 0)
            throw std::runtime_error("empty tensor");
        tensors.push_back(s);
        producer.push_back(static_cast<int>(ops.size()));
        return static_cast<uint32_t>(tensors.size() - 1);
    }

    // Reorders the weights from ONNX's output-channel-first layout so that the output channel
    // varies fastest. Channel counts stay exact here, not rounded up to detector_channel_align.
    void conv(const node &n)
    {
        const uint32_t in = plain_input(n, 0);
        const shape s = tensors[in];
        const tensor_proto &w = initializer(n, 1);
        if (w.dims.size() != 4 || w.dims[2] != w.dims[3])
            fail(n, "kernel is not square");
        const uint32_t cout = static_cast<uint32_t>(w.dims[0]);
        const uint32_t k = static_cast<uint32_t>(w.dims[2]);
        const int64_t group = n.attrs.count("group") ? n.attrs.at("group").i : 1;
        const std::vector<int64_t> strides = ints(n, "strides", {1, 1});
        const std::vector<int64_t> pads = ints(n, "pads", {0, 0, 0, 0});
        const std::vector<int64_t> dil = ints(n, "dilations", {1, 1});
        if (strides.size() != 2 || strides[0] != strides[1] || pads.size() != 4 ||
            dil != std::vector<int64_t>{1, 1})
            fail(n, "unsupported strides, pads or dilations");
        if (n.attrs.count("auto_pad"))
            fail(n, "only explicit pads are understood");
        const uint32_t stride = static_cast<uint32_t>(strides[0]);
        // Zeros when the node has no bias, so a convolution's block ends with cout bias values
        // either way.
        std::vector<float> bias(cout, 0.0f);
        if (n.inputs.size() > 2) {
            const tensor_proto &b = initializer(n, 2);
            if (b.floats.size() != cout)
                fail(n, "bias size");
            bias = b.floats;
        }
        uint32_t kind;
        std::vector<float> packed;
        // A 1 x 1 kernel with a stride or padding falls through to the dense case. So does a
        // single-channel convolution with group 1 and a larger kernel, since depthwise is tested
        // last.
        if (group == 1 && static_cast<uint32_t>(w.dims[1]) == s.c && k == 1 && stride == 1 &&
            pads == std::vector<int64_t>{0, 0, 0, 0}) {
            kind = detector_op_pointwise;
            // With 2 inputs and 3 outputs, the weight from input 1 to output 0 moves from index 1
            // to index 1 * 3 + 0 = 3.
            packed.resize(static_cast<size_t>(s.c) * cout);
            for (uint32_t co = 0; co < cout; ++co)
                for (uint32_t ci = 0; ci < s.c; ++ci)
                    packed[ci * cout + co] = w.floats[co * s.c + ci];
        } else if (group == 1 && static_cast<uint32_t>(w.dims[1]) == s.c) {
            kind = detector_op_conv;
            // Example with k = 3, 3 inputs and 24 outputs: output 1, input 2, row 1, column 0
            // moves from ((1 * 3 + 2) * 3 + 1) * 3 = 48 to ((1 * 3 + 0) * 3 + 2) * 24 + 1 = 265.
            packed.resize(static_cast<size_t>(k) * k * s.c * cout);
            for (uint32_t co = 0; co < cout; ++co)
                for (uint32_t ci = 0; ci < s.c; ++ci)
                    for (uint32_t ky = 0; ky < k; ++ky)
                        for (uint32_t kx = 0; kx < k; ++kx)
                            packed[((ky * k + kx) * s.c + ci) * cout + co] =
                                w.floats[((co * s.c + ci) * k + ky) * k + kx];
        } else if (group == static_cast<int64_t>(s.c) && cout == s.c && w.dims[1] == 1) {
            kind = detector_op_depthwise;
            // One filter per channel, so no input index. With k = 3 and 4 channels, the centre
            // weight of channel 2 moves from (2 * 3 + 1) * 3 + 1 = 22 to (1 * 3 + 1) * 4 + 2 = 18.
            packed.resize(static_cast<size_t>(k) * k * s.c);
            for (uint32_t c = 0; c < s.c; ++c)
                for (uint32_t ky = 0; ky < k; ++ky)
                    for (uint32_t kx = 0; kx < k; ++kx)
                        packed[(ky * k + kx) * s.c + c] = w.floats[(c * k + ky) * k + kx];
        } else {
            fail(n, "neither dense, depthwise nor 1 x 1");
        }
        if (w.floats.size() != (kind == detector_op_depthwise ? 1u : s.c) * k * k * cout)
            fail(n, "weight size");
        // ONNX orders pads top, left, bottom, right, hence 0 and 2 for the height. A height of 128
        // with k = 5, stride 2 and pads 1 and 2 gives (128 + 3 - 5) / 2 + 1 = 64.
        const int64_t h = (static_cast<int64_t>(s.h) + pads[0] + pads[2] - k) / stride + 1;
        const int64_t wd = (static_cast<int64_t>(s.w) + pads[1] + pads[3] - k) / stride + 1;
        if (h <= 0 || wd <= 0)
            fail(n, "empty output");
        const uint32_t out =
            new_tensor({static_cast<uint32_t>(h), static_cast<uint32_t>(wd), cout});
        // The 0 and the missing residual are starting values: relu and add overwrite them when the
        // nodes that follow are folded into this op.
        ops.push_back({kind, 0, in, detector_no_tensor, out, k, stride,
                       static_cast<uint32_t>(pads[0]), static_cast<uint32_t>(pads[1]),
                       static_cast<uint32_t>(pads[2]), static_cast<uint32_t>(pads[3])});
        packed.insert(packed.end(), bias.begin(), bias.end());
        weights.push_back(packed);
        values[n.outputs.at(0)] = {out, 0};
    }

    void maxpool(const node &n)
    {
        const uint32_t in = plain_input(n, 0);
        const std::vector<int64_t> k = ints(n, "kernel_shape", {});
        const std::vector<int64_t> strides = ints(n, "strides", {1, 1});
        const std::vector<int64_t> pads = ints(n, "pads", {0, 0, 0, 0});
        if (k.size() != 2 || k[0] != k[1] || strides != k ||
            pads != std::vector<int64_t>{0, 0, 0, 0})
            fail(n, "only k x k pooling with stride k");
        const shape s = tensors[in];
        const uint32_t kk = static_cast<uint32_t>(k[0]);
        // Rounds down, so rows and columns that do not fill a window are dropped: 5 x 5 with k = 2
        // becomes 2 x 2.
        const uint32_t out = new_tensor({s.h / kk, s.w / kk, s.c});
        ops.push_back({detector_op_maxpool, 0, in, detector_no_tensor, out, kk, kk, 0, 0, 0, 0});
        // An empty block keeps weights in step with ops.
        weights.push_back({});
        values[n.outputs.at(0)] = {out, 0};
    }

    // The output of op `o` as the place where an add or a ReLU can be folded.
    bool foldable(uint32_t tensor, const std::string &name)
    {
        // The network input has no op to fold into. A second reader of the name would see the
        // changed result instead of the plain one. An op with its ReLU set is closed, because a
        // later add would have to come after that ReLU.
        const int o = producer[tensor];
        return o >= 0 && uses[name] == 1 && ops[o][op_field_relu] == 0;
    }

    // Makes no op: the sum becomes the residual of the 1 x 1 convolution that produced one
    // operand, and is written to that convolution's output tensor. The code below arranges for a
    // to be that operand and b the residual.
    void add(const node &n)
    {
        value a = input_value(n, 0), b = input_value(n, 1);
        std::string a_name = n.inputs[0];
        // With no padding on either side, a stays if it can take the fold, so the first operand
        // wins when both could. A padded operand can only be the residual, so a padded a changes
        // places with b.
        if (b.padded_channels == 0 && a.padded_channels == 0 &&
            !(foldable(a.tensor, a_name) &&
              ops[producer[a.tensor]][op_field_kind] == detector_op_pointwise)) {
            std::swap(a, b);
            a_name = n.inputs[1];
        } else if (a.padded_channels) {
            std::swap(a, b);
            a_name = n.inputs[1];
        }
        // The swap was made without looking at the other operand, so the final a is checked in
        // full. Two padded operands fail here as well, as does a convolution that already has a
        // residual.
        if (a.padded_channels || !foldable(a.tensor, a_name) ||
            ops[producer[a.tensor]][op_field_kind] != detector_op_pointwise ||
            ops[producer[a.tensor]][op_field_residual] != detector_no_tensor)
            fail(n, "not a residual add after a 1 x 1 convolution");
        const shape sa = tensors[a.tensor], sb = tensors[b.tensor];
        // Compares the channels the add sees, not those stored: a 24-channel tensor padded to 28
        // fits a 28-channel convolution. The op records just the tensor, and the difference in
        // channels follows from the two shapes.
        const uint32_t cb = b.padded_channels ? b.padded_channels : sb.c;
        if (sa.h != sb.h || sa.w != sb.w || cb != sa.c || sb.c > sa.c)
            fail(n, "operand shapes differ");
        ops[producer[a.tensor]][op_field_residual] = b.tensor;
        // The sum shares the convolution's tensor, so a ReLU that follows finds the same op.
        values[n.outputs.at(0)] = {a.tensor, 0};
    }

    void relu(const node &n)
    {
        const value v = input_value(n, 0);
        // This also refuses a ReLU straight on the network input and a second one on the same op.
        if (v.padded_channels || !foldable(v.tensor, n.inputs[0]))
            fail(n, "ReLU of a value that is used elsewhere too");
        ops[producer[v.tensor]][op_field_relu] = 1;
        values[n.outputs.at(0)] = v;
    }

    void pad_concat(const node &n, const std::map<std::string, int64_t> &zero_channels)
    {
        // Axis 1 is the channel axis in the graph's NCHW order. The zeros must be the second
        // operand, as value can only express channels appended at the end.
        const int64_t axis = n.attrs.count("axis") ? n.attrs.at("axis").i : -1;
        if (axis != 1 || n.inputs.size() != 2 || zero_channels.count(n.inputs[1]) == 0)
            fail(n, "only a concat with zero channels is understood");
        const uint32_t in = plain_input(n, 0);
        values[n.outputs.at(0)] = {in, tensors[in].c +
                                           static_cast<uint32_t>(zero_channels.at(n.inputs[1]))};
    }

    void run()
    {
        // Counted over the whole graph first, because foldable must know of readers that come
        // later. Graph outputs count as readers too, so a result handed out is not altered by a
        // fold.
        for (const node &n : g.nodes)
            for (const std::string &i : n.inputs)
                ++uses[i];
        for (const std::string &o : g.outputs)
            ++uses[o];
        if (g.inputs.empty())
            throw std::runtime_error("no input");
        std::map<std::string, int64_t> zero_channels;
        bool have_input = false;
        for (const node &n : g.nodes) {
            // The first transpose met is taken as the input's; later ones must be the way back to
            // NHWC.
            if (n.op == "Transpose" && !have_input) {
                if (n.inputs.at(0) != g.inputs[0] ||
                    ints(n, "perm", {}) != std::vector<int64_t>{0, 3, 1, 2})
                    fail(n, "the input must be NHWC turned into NCHW");
                have_input = true;
                values[n.outputs.at(0)] = {0, 0}; // our tensors stay NHWC
                continue;
            }
            if (!have_input)
                fail(n, "before the input transpose");
            if (n.op == "Conv")
                conv(n);
            else if (n.op == "Relu")
                relu(n);
            else if (n.op == "Add")
                add(n);
            else if (n.op == "MaxPool")
                maxpool(n);
            else if (n.op == "ConstantOfShape") {
                const tensor_proto &s = initializer(n, 0);
                auto v = n.attrs.find("value");
                // The shape is N, C, H, W and must be a constant. Without a value attribute ONNX
                // fills with zeros, so its absence is accepted.
                if (s.ints.size() != 4 || s.ints[0] != 1 ||
                    (v != n.attrs.end() && v->second.has_tensor &&
                     ((!v->second.t.floats.empty() && v->second.t.floats[0] != 0.0f) ||
                      (!v->second.t.ints.empty() && v->second.t.ints[0] != 0))))
                    fail(n, "only zero padding is understood");
                zero_channels[n.outputs.at(0)] = s.ints[1];
            } else if (n.op == "Concat")
                pad_concat(n, zero_channels);
            else if (n.op == "Transpose") {
                if (ints(n, "perm", {}) != std::vector<int64_t>{0, 2, 3, 1})
                    fail(n, "only NCHW back to NHWC");
                // Our data is in this order already, so the transpose is just another name for the
                // tensor.
                values[n.outputs.at(0)] = {plain_input(n, 0), 0};
            } else if (n.op == "Reshape") {
                // A reshape keeps the order of the values, so the output can be the unreshaped
                // tensor itself. Its slot follows the graph's list of outputs, not the order of
                // the nodes.
                const uint32_t t = plain_input(n, 0);
                bool is_output = false;
                // Bounded by both counts, since the number of graph outputs is not checked until
                // the walk is over.
                for (size_t i = 0; i < g.outputs.size() && i < detector_output_count; ++i)
                    if (g.outputs[i] == n.outputs.at(0)) {
                        outputs[i] = t;
                        is_output = true;
                    }
                if (!is_output)
                    fail(n, "a reshape that is not an output");
            } else
                fail(n, "unsupported operation");
        }
        if (g.outputs.size() != detector_output_count)
            throw std::runtime_error("the network must have four outputs");
        // Catches an output that did not come out of a Reshape, the one operation that fills these
        // slots.
        for (uint32_t o : outputs)
            if (o == detector_no_tensor)
                throw std::runtime_error("an output is not produced");
    }
};

// Lowest byte first whatever the machine: 0x01020304 is written as 04 03 02 01.
void put_u32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// No offsets or block lengths are written: a weight block's size has to be worked out from its op
// and the tensor shapes. Each op is 11 words, so with 3 tensors and 2 ops the weights start at
// byte 20 + 36 + 88 + 16 = 160.
std::vector<uint8_t> serialise(const packer &p)
{
    std::vector<uint8_t> out(detector_file_magic, detector_file_magic + 8);
    put_u32(out, detector_file_version);
    put_u32(out, static_cast<uint32_t>(p.tensors.size()));
    put_u32(out, static_cast<uint32_t>(p.ops.size()));
    for (const shape &s : p.tensors) {
        put_u32(out, s.h);
        put_u32(out, s.w);
        put_u32(out, s.c);
    }
    for (const std::vector<uint32_t> &op : p.ops)
        for (uint32_t v : op)
            put_u32(out, v);
    for (uint32_t o : p.outputs)
        put_u32(out, o);
    for (const std::vector<float> &w : p.weights) {
        // An offset, not a pointer, because the resize may move the buffer.
        const size_t at = out.size();
        out.resize(at + w.size() * 4);
        std::memcpy(out.data() + at, w.data(), w.size() * 4);
    }
    out.insert(out.end(), detector_file_end, detector_file_end + 4);
    return out;
}

} // namespace

// Returns 2 for wrong arguments, 1 when reading, translating or writing fails, and 0 once the
// packed file is in place.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s network.onnx packed-file\n", argv[0]);
        return 2;
    }
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "floats are copied in place");
    try {
        std::ifstream in(argv[1], std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        // A file that cannot be opened sets the stream's fail state without end of file.
        if (!in && !in.eof())
            throw std::runtime_error("cannot read");
        const graph g = read_model(bytes);
        packer p(g);
        // The input: 1 x H x W x C, as the graph's first transpose expects it.
        const std::vector<int64_t> &d = g.input_dims;
        if (g.inputs.empty() || d.size() != 4 || d[0] != 1 || d[1] <= 0 || d[2] <= 0 || d[3] <= 0)
            throw std::runtime_error("the input is not 1 x H x W x C");
        // Added by hand, not through new_tensor, which would record op 0 as the producer. The -1
        // marks a tensor no op writes. All three entries must be there before run, which refers to
        // the input as tensor 0.
        p.tensors.push_back({static_cast<uint32_t>(d[1]), static_cast<uint32_t>(d[2]),
                             static_cast<uint32_t>(d[3])});
        p.producer.push_back(-1);
        p.values[g.inputs[0]] = {0, 0};
        p.run();
        const std::vector<uint8_t> packed = serialise(p);
        // Written under another name and renamed when complete, so a failed write leaves an
        // existing packed file as it was.
        const std::string tmp = std::string(argv[2]) + ".tmp";
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(packed.data()),
                  static_cast<std::streamsize>(packed.size()));
        // Closed before the test, so that an error while flushing the last bytes is seen and the
        // rename acts on a finished file.
        out.close();
        if (!out || std::rename(tmp.c_str(), argv[2]) != 0)
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
