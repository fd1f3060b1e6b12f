/*
 * Translates an ONNX graph into a list of NHWC tensors and operations in one pass over its nodes.
 * detector_compile_graph() sets up the input as tensor 0, lets packer::run() hand each node to its
 * handler, and moves the result out. The values map carries the data flow: a handler looks its
 * inputs up by name and enters its output for later nodes. Convolutions and pooling append an
 * operation, while adds and ReLUs are folded into the operation that wrote their input, and
 * transposes, reshapes and zero padding only rename or annotate a tensor.
 */
#include "detector_compile.h"

#include <map>
#include <stdexcept>
#include <string>

namespace
{

// What an ONNX value name stands for: a tensor of ours, possibly seen with
// zero channels appended (TensorFlow's channel padding), or a pending
// pointwise result whose residual add and ReLU may still be folded in.
struct value {
    uint32_t tensor = detector_no_tensor;
    // The channel count with the zeros included, not the number of zeros added.
    uint32_t padded_channels = 0; // 0: not padded
};

struct packer {
    const onnx_graph &g;
    // tensors and producer share one index, ops and weights another, so each pair must grow
    // together.
    std::vector<detector_tensor_shape> tensors;
    std::vector<std::vector<uint32_t>> ops;
    std::vector<std::vector<float>> weights;
    std::map<std::string, value> values;
    std::map<std::string, int> uses;
    std::vector<int> producer; // op writing each tensor, -1 for the input
    uint32_t outputs[detector_output_count] = {detector_no_tensor, detector_no_tensor,
                                               detector_no_tensor, detector_no_tensor};

    explicit packer(const onnx_graph &graph) : g(graph) {}

    // Never returns, so code after a failed check can rely on what was checked; in conv() it is
    // why kind is set wherever it is read.
    [[noreturn]] void fail(const onnx_node &n, const std::string &why)
    {
        throw std::runtime_error(n.op + " node " + n.name + ": " + why);
    }

    const onnx_tensor &initializer(const onnx_node &n, size_t i)
    {
        if (i >= n.inputs.size())
            fail(n, "missing input");
        auto it = g.initializers.find(n.inputs[i]);
        if (it == g.initializers.end())
            fail(n, "input " + n.inputs[i] + " is not a constant");
        return it->second;
    }

    // Nodes are translated in graph order, so a name is found only if the input or an earlier node
    // has defined it.
    value input_value(const onnx_node &n, size_t i)
    {
        if (i >= n.inputs.size())
            fail(n, "missing input");
        auto it = values.find(n.inputs[i]);
        if (it == values.end())
            fail(n, "input " + n.inputs[i] + " not produced yet");
        return it->second;
    }

    // Padding is only a note on the value, with no tensor that holds the zeros, so a handler that
    // reads the tensor directly must refuse it.
    uint32_t plain_input(const onnx_node &n, size_t i)
    {
        const value v = input_value(n, i);
        if (v.padded_channels)
            fail(n, "a channel-padded value feeds something other than an add");
        return v.tensor;
    }

    std::vector<int64_t> ints(const onnx_node &n, const char *name, std::vector<int64_t> fallback)
    {
        auto it = n.attrs.find(name);
        return it == n.attrs.end() ? fallback : it->second.ints;
    }

    // Call this before pushing the operation that writes the tensor: ops.size() is then the index
    // that operation will get.
    uint32_t new_tensor(detector_tensor_shape s)
    {
        if (s.h == 0 || s.w == 0 || s.c == 0)
            throw std::runtime_error("empty tensor");
        tensors.push_back(s);
        producer.push_back(static_cast<int>(ops.size()));
        return static_cast<uint32_t>(tensors.size() - 1);
    }

    void conv(const onnx_node &n)
    {
        const uint32_t in = plain_input(n, 0);
        const detector_tensor_shape s = tensors[in];
        const onnx_tensor &w = initializer(n, 1);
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
        std::vector<float> bias(cout, 0.0f);
        if (n.inputs.size() > 2) {
            const onnx_tensor &b = initializer(n, 2);
            if (b.floats.size() != cout)
                fail(n, "bias size");
            bias = b.floats;
        }
        uint32_t kind;
        std::vector<float> packed;
        // A 1 x 1 kernel with a stride or pads is not pointwise here; it falls through to the
        // general convolution, which cannot take a residual add.
        if (group == 1 && static_cast<uint32_t>(w.dims[1]) == s.c && k == 1 && stride == 1 &&
            pads == std::vector<int64_t>{0, 0, 0, 0}) {
            // ONNX stores weights by output channel first; the packed list puts the output channel
            // innermost. With 2 inputs and 3 outputs, the weight from input 1 to output 0 moves
            // from index 1 to index 3.
            kind = detector_op_pointwise;
            packed.resize(static_cast<size_t>(s.c) * cout);
            for (uint32_t co = 0; co < cout; ++co)
                for (uint32_t ci = 0; ci < s.c; ++ci)
                    packed[ci * cout + co] = w.floats[co * s.c + ci];
        } else if (group == 1 && static_cast<uint32_t>(w.dims[1]) == s.c) {
            // From output, input, row, column order to row, column, input, output, so that the
            // weights of one kernel position lie together.
            kind = detector_op_conv;
            packed.resize(static_cast<size_t>(k) * k * s.c * cout);
            for (uint32_t co = 0; co < cout; ++co)
                for (uint32_t ci = 0; ci < s.c; ++ci)
                    for (uint32_t ky = 0; ky < k; ++ky)
                        for (uint32_t kx = 0; kx < k; ++kx)
                            packed[((ky * k + kx) * s.c + ci) * cout + co] =
                                w.floats[((co * s.c + ci) * k + ky) * k + kx];
        } else if (group == static_cast<int64_t>(s.c) && cout == s.c && w.dims[1] == 1) {
            // One k x k kernel per channel, reordered to put the channel innermost: with k = 3 and
            // 24 channels, channel 1 at row 0, column 2 moves from index 11 to 49. A
            // single-channel input with group 1 has already matched a dense case above.
            kind = detector_op_depthwise;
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
        // Pads come as top, left, bottom, right, so height uses 0 and 2 and width 1 and 3. A
        // height of 128 with pads 1 and 2, k = 5 and stride 2 gives (128 + 3 - 5) / 2 + 1 = 64.
        const int64_t h = (static_cast<int64_t>(s.h) + pads[0] + pads[2] - k) / stride + 1;
        const int64_t wd = (static_cast<int64_t>(s.w) + pads[1] + pads[3] - k) / stride + 1;
        if (h <= 0 || wd <= 0)
            fail(n, "empty output");
        const uint32_t out =
            new_tensor({static_cast<uint32_t>(h), static_cast<uint32_t>(wd), cout});
        // The operation starts without a ReLU and without a residual; relu() and add() may fill
        // those fields in later.
        ops.push_back({kind, 0, in, detector_no_tensor, out, k, stride,
                       static_cast<uint32_t>(pads[0]), static_cast<uint32_t>(pads[1]),
                       static_cast<uint32_t>(pads[2]), static_cast<uint32_t>(pads[3])});
        // The bias follows the kernel in the same list, as zeros when the node has none, so its
        // place depends only on the shapes.
        packed.insert(packed.end(), bias.begin(), bias.end());
        weights.push_back(packed);
        values[n.outputs.at(0)] = {out, 0};
    }

    void maxpool(const onnx_node &n)
    {
        const uint32_t in = plain_input(n, 0);
        const std::vector<int64_t> k = ints(n, "kernel_shape", {});
        const std::vector<int64_t> strides = ints(n, "strides", {1, 1});
        const std::vector<int64_t> pads = ints(n, "pads", {0, 0, 0, 0});
        if (k.size() != 2 || k[0] != k[1] || strides != k ||
            pads != std::vector<int64_t>{0, 0, 0, 0})
            fail(n, "only k x k pooling with stride k");
        const detector_tensor_shape s = tensors[in];
        const uint32_t kk = static_cast<uint32_t>(k[0]);
        const uint32_t out = new_tensor({s.h / kk, s.w / kk, s.c});
        ops.push_back({detector_op_maxpool, 0, in, detector_no_tensor, out, kk, kk, 0, 0, 0, 0});
        // Pooling has no weights, but the empty list keeps weights in step with ops.
        weights.push_back({});
        values[n.outputs.at(0)] = {out, 0};
    }

    // The output of op `o` as the place where an add or a ReLU can be folded.
    bool foldable(uint32_t tensor, const std::string &name)
    {
        // Folding changes the tensor in place, so a second reader of the name would see the
        // changed result. The use count rules that out, and an operation that already has its ReLU
        // takes nothing more, as the ReLU comes last.
        const int o = producer[tensor];
        return o >= 0 && uses[name] == 1 && ops[o][op_field_relu] == 0;
    }

    void add(const onnx_node &n)
    {
        value a = input_value(n, 0), b = input_value(n, 1);
        std::string a_name = n.inputs[0];
        // Arranges the operands so that a is the pointwise result to fold into and b the shortcut.
        // A padded operand can only be the shortcut; with two plain ones, a stays if it qualifies
        // and is swapped otherwise. The checks below then judge a alone, so two padded operands
        // fail.
        if (b.padded_channels == 0 && a.padded_channels == 0 &&
            !(foldable(a.tensor, a_name) &&
              ops[producer[a.tensor]][op_field_kind] == detector_op_pointwise)) {
            std::swap(a, b);
            a_name = n.inputs[1];
        } else if (a.padded_channels) {
            std::swap(a, b);
            a_name = n.inputs[1];
        }
        if (a.padded_channels || !foldable(a.tensor, a_name) ||
            ops[producer[a.tensor]][op_field_kind] != detector_op_pointwise ||
            ops[producer[a.tensor]][op_field_residual] != detector_no_tensor)
            fail(n, "not a residual add after a 1 x 1 convolution");
        const detector_tensor_shape sa = tensors[a.tensor], sb = tensors[b.tensor];
        // A shortcut of 28 channels padded with 4 zeros counts as 32 and must meet a 32-channel
        // result. Only the 28-channel tensor is recorded, so the padding shows just as the
        // difference between the two shapes.
        const uint32_t cb = b.padded_channels ? b.padded_channels : sb.c;
        if (sa.h != sb.h || sa.w != sb.w || cb != sa.c || sb.c > sa.c)
            fail(n, "operand shapes differ");
        ops[producer[a.tensor]][op_field_residual] = b.tensor;
        // The sum takes over the tensor of the convolution, so a following ReLU finds the same
        // operation and can still be folded in.
        values[n.outputs.at(0)] = {a.tensor, 0};
    }

    void relu(const onnx_node &n)
    {
        const value v = input_value(n, 0);
        if (v.padded_channels || !foldable(v.tensor, n.inputs[0]))
            fail(n, "ReLU of a value that is used elsewhere too");
        ops[producer[v.tensor]][op_field_relu] = 1;
        values[n.outputs.at(0)] = v;
    }

    void pad_concat(const onnx_node &n, const std::map<std::string, int64_t> &zero_channels)
    {
        const int64_t axis = n.attrs.count("axis") ? n.attrs.at("axis").i : -1;
        // Axis 1 is the channel axis of the graph's NCHW order. The zeros must be the second
        // input, so that the real channels keep their positions.
        if (axis != 1 || n.inputs.size() != 2 || zero_channels.count(n.inputs[1]) == 0)
            fail(n, "only a concat with zero channels is understood");
        const uint32_t in = plain_input(n, 0);
        values[n.outputs.at(0)] = {in, tensors[in].c +
                                           static_cast<uint32_t>(zero_channels.at(n.inputs[1]))};
    }

    void run()
    {
        // Uses are counted before any translation because foldable() must know of readers that
        // come later in the graph. A graph output counts as a reader too, so its value is not
        // altered by a fold.
        for (const onnx_node &n : g.nodes)
            for (const std::string &i : n.inputs)
                ++uses[i];
        for (const std::string &o : g.outputs)
            ++uses[o];
        if (g.inputs.empty())
            throw std::runtime_error("no input");
        std::map<std::string, int64_t> zero_channels;
        bool have_input = false;
        for (const onnx_node &n : g.nodes) {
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
                // The constant is never built; only its channel count is kept, for the concat that
                // reads it. ONNX fills with zero when the value attribute is absent.
                const onnx_tensor &s = initializer(n, 0);
                auto v = n.attrs.find("value");
                if (s.ints.size() != 4 || s.ints[0] != 1 ||
                    (v != n.attrs.end() && v->second.has_tensor &&
                     ((!v->second.t.floats.empty() && v->second.t.floats[0] != 0.0f) ||
                      (!v->second.t.ints.empty() && v->second.t.ints[0] != 0))))
                    fail(n, "only zero padding is understood");
                zero_channels[n.outputs.at(0)] = s.ints[1];
            } else if (n.op == "Concat")
                pad_concat(n, zero_channels);
            else if (n.op == "Transpose") {
                // Tensors here never left NHWC order, so this transpose too just gives the same
                // tensor another name.
                if (ints(n, "perm", {}) != std::vector<int64_t>{0, 2, 3, 1})
                    fail(n, "only NCHW back to NHWC");
                values[n.outputs.at(0)] = {plain_input(n, 0), 0};
            } else if (n.op == "Reshape") {
                const uint32_t t = plain_input(n, 0);
                bool is_output = false;
                // Records the tensor under the output's position in the graph's list, not in the
                // order the reshapes appear. The reshaped name is not entered in values, so a
                // later node that reads it fails.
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
        // The entries start as detector_no_tensor, so one that no reshape has filled is noticed
        // here.
        for (uint32_t o : outputs)
            if (o == detector_no_tensor)
                throw std::runtime_error("an output is not produced");
    }
};

} // namespace

detector_packed_network detector_compile_graph(const onnx_graph &g)
{
    packer p(g);
    // The input: 1 x H x W x C, as the graph's first transpose expects it.
    const std::vector<int64_t> &d = g.input_dims;
    if (g.inputs.empty() || d.size() != 4 || d[0] != 1 || d[1] <= 0 || d[2] <= 0 || d[3] <= 0)
        throw std::runtime_error("the input is not 1 x H x W x C");
    // Pushed by hand and not through new_tensor(), which would name operation 0 as its producer.
    // The -1 keeps foldable() from folding anything into the input.
    p.tensors.push_back(
        {static_cast<uint32_t>(d[1]), static_cast<uint32_t>(d[2]), static_cast<uint32_t>(d[3])});
    p.producer.push_back(-1);
    p.values[g.inputs[0]] = {0, 0};
    p.run();
    detector_packed_network net;
    net.tensors = std::move(p.tensors);
    net.ops = std::move(p.ops);
    net.weights = std::move(p.weights);
    for (uint32_t i = 0; i < detector_output_count; ++i)
        net.outputs[i] = p.outputs[i];
    return net;
}
