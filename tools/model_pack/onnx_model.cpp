/*
 * Builds an onnx_graph by walking the serialised model field by field and keeping the field
 * numbers it knows; others are passed over. onnx_read_model finds the graph and hands each nested
 * message to read_tensor, read_node or value_info through a reader that ends where that message
 * ends. Wire errors are thrown by the protobuf_wire functions and pass through all of these to the
 * caller.
 */
#include "onnx_model.h"

#include <cstring>
#include <stdexcept>

#include "protobuf_wire.h"

namespace
{

// The two data_type codes whose raw bytes are decoded. A tensor of another type keeps its
// dimensions and code, but its raw bytes are dropped.
constexpr int onnx_float = 1, onnx_int64 = 7;

onnx_tensor read_tensor(proto_reader r, std::string *name)
{
    onnx_tensor t;
    // Held back until the loop ends, because fields may come in any order and data_type decides
    // how these bytes are read.
    std::string raw;
    proto_field f;
    while (proto_next_field(r, f)) {
        if (f.number == 1)
            proto_add_ints(f, t.dims);
        else if (f.number == 2)
            t.data_type = static_cast<int>(f.value);
        else if (f.number == 8 && name)
            *name = proto_text(f);
        else if (f.number == 9)
            raw = proto_text(f);
        else if (f.number == 4) { // float_data
            // One float per field arrives as fixed32, with its bits in the low half of `value`.
            // Otherwise the field is a packed run of 4-byte floats, and a 12-byte run adds three.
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
            proto_add_ints(f, t.ints);
    }
    // Raw bytes replace anything gathered from the typed lists. They are copied without swapping,
    // so the host must be little-endian as ONNX raw data is. For int64, 16 bytes give two values.
    if (!raw.empty() && t.data_type == onnx_float) {
        t.floats.resize(raw.size() / 4);
        std::memcpy(t.floats.data(), raw.data(), t.floats.size() * 4);
    } else if (!raw.empty() && t.data_type == onnx_int64) {
        t.ints.resize(raw.size() / 8);
        std::memcpy(t.ints.data(), raw.data(), t.ints.size() * 8);
    }
    return t;
}

onnx_node read_node(proto_reader r)
{
    // Inputs and outputs keep their order, since ONNX tells operands apart by position. An omitted
    // optional input is an empty name and still takes its place.
    onnx_node n;
    proto_field f;
    while (proto_next_field(r, f)) {
        if (f.number == 1)
            n.inputs.push_back(proto_text(f));
        else if (f.number == 2)
            n.outputs.push_back(proto_text(f));
        else if (f.number == 3)
            n.name = proto_text(f);
        else if (f.number == 4)
            n.op = proto_text(f);
        else if (f.number == 5) {
            proto_reader a = proto_sub(f);
            std::string name;
            onnx_attribute at;
            proto_field g;
            while (proto_next_field(a, g)) {
                if (g.number == 1)
                    name = proto_text(g);
                else if (g.number == 3)
                    at.i = static_cast<int64_t>(g.value);
                else if (g.number == 8)
                    proto_add_ints(g, at.ints);
                else if (g.number == 5) {
                    at.has_tensor = true;
                    at.t = read_tensor(proto_sub(g), nullptr);
                }
            }
            // Stored only after the whole attribute is read, as the name may follow the value.
            // Kinds not handled above leave an entry with default values, and a repeated name
            // replaces the earlier entry.
            n.attrs[name] = at;
        }
    }
    return n;
}

// A ValueInfoProto's name and, for a tensor type, its dimensions.
std::string value_info(proto_reader r, std::vector<int64_t> *dims)
{
    std::string name;
    proto_field f;
    while (proto_next_field(r, f)) {
        if (f.number == 1)
            name = proto_text(f);
        else if (f.number == 2 && dims) { // TypeProto
            // Each level down is a message of its own: type, tensor type, shape, dimension, and
            // then the dimension's size.
            proto_reader t = proto_sub(f);
            proto_field tt;
            while (proto_next_field(t, tt)) {
                if (tt.number != 1) // tensor_type
                    continue;
                proto_reader tensor = proto_sub(tt);
                proto_field sh;
                while (proto_next_field(tensor, sh)) {
                    if (sh.number != 2) // shape
                        continue;
                    proto_reader shape = proto_sub(sh);
                    proto_field d;
                    while (proto_next_field(shape, d)) {
                        if (d.number != 1)
                            continue;
                        proto_reader dim = proto_sub(d);
                        proto_field v;
                        // A dimension without a fixed size, such as a named batch size, stays -1
                        // so that the later ones keep their positions: batch x 128 x 128 x 3 gives
                        // -1, 128, 128, 3.
                        int64_t size = -1;
                        while (proto_next_field(dim, v))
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

} // namespace

onnx_graph onnx_read_model(const std::vector<uint8_t> &bytes)
{
    proto_reader m{bytes.data(), bytes.data() + bytes.size()};
    proto_field f;
    onnx_graph g;
    bool found = false;
    while (proto_next_field(m, f)) {
        // Field 7 is the graph. The wire type is checked too, because proto_sub needs the data
        // pointer of a length-delimited field.
        if (f.number != 7 || f.wire != 2)
            continue;
        found = true;
        proto_reader r = proto_sub(f);
        proto_field h;
        while (proto_next_field(r, h)) {
            if (h.number == 1)
                g.nodes.push_back(read_node(proto_sub(h)));
            else if (h.number == 5) {
                std::string name;
                onnx_tensor t = read_tensor(proto_sub(h), &name);
                g.initializers[name] = t;
            } else if (h.number == 11) {
                std::vector<int64_t> dims;
                g.inputs.push_back(value_info(proto_sub(h), &dims));
                // Dimensions are kept for the first input alone; further inputs add just their
                // names.
                if (g.inputs.size() == 1)
                    g.input_dims = dims;
            } else if (h.number == 12)
                g.outputs.push_back(value_info(proto_sub(h), nullptr));
        }
    }
    // Also reached for empty input, where the loop never runs.
    if (!found)
        throw std::runtime_error("no graph");
    return g;
}
