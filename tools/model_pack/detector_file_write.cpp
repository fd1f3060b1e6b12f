/*
 * Serialises a packed network into one byte vector, section after section in a fixed order.
 * put_u32 writes integers low byte first on any host, while the weights are copied as they lie in
 * memory, so they come out little-endian only on a little-endian host.
 */
#include "detector_file_write.h"

#include <cstring>

static void put_u32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> detector_file_bytes(const detector_packed_network &p)
{
    std::vector<uint8_t> out(detector_file_magic, detector_file_magic + 8);
    put_u32(out, detector_file_version);
    put_u32(out, static_cast<uint32_t>(p.tensors.size()));
    put_u32(out, static_cast<uint32_t>(p.ops.size()));
    for (const detector_tensor_shape &s : p.tensors) {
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
        const size_t at = out.size();
        // Grow first and take the pointer afterwards, since resize may move the buffer.
        out.resize(at + w.size() * 4);
        std::memcpy(out.data() + at, w.data(), w.size() * 4);
    }
    out.insert(out.end(), detector_file_end, detector_file_end + 4);
    return out;
}
