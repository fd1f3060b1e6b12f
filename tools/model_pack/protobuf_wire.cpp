/*
 * Walks protobuf bytes in place. proto_next_field moves the reader past one field and leaves
 * either a number or a pointer into the caller's buffer, which must outlive the field and any
 * reader that proto_sub makes from it.
 */
#include "protobuf_wire.h"

#include <cstring>
#include <stdexcept>

uint64_t proto_read_varint(proto_reader &r)
{
    uint64_t v = 0;
    // Seven bits per byte, lowest first: 0xAC 0x02 gives 44 + (2 << 7) = 300. Ten bytes are the
    // limit.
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

bool proto_next_field(proto_reader &r, proto_field &f)
{
    if (r.p >= r.end)
        return false;
    // The key joins number and wire type: 0x3A is 58, so field 7, wire type 2.
    const uint64_t key = proto_read_varint(r);
    f.number = static_cast<uint32_t>(key >> 3);
    f.wire = static_cast<uint32_t>(key & 7);
    f.data = nullptr;
    f.size = 0;
    switch (f.wire) {
    case 0:
        f.value = proto_read_varint(r);
        break;
    case 1:
    case 5: {
        const size_t n = f.wire == 1 ? 8 : 4;
        if (static_cast<size_t>(r.end - r.p) < n)
            throw std::runtime_error("truncated fixed field");
        // Cleared first because a fixed32 fills only four of the eight bytes.
        f.value = 0;
        std::memcpy(&f.value, r.p, n);
        r.p += n;
        break;
    }
    case 2: {
        const uint64_t n = proto_read_varint(r);
        // Compared with the bytes left before the pointer moves, so a huge length cannot carry it
        // past the end.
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

proto_reader proto_sub(const proto_field &f)
{
    return {f.data, f.data + f.size};
}

std::string proto_text(const proto_field &f)
{
    return std::string(reinterpret_cast<const char *>(f.data), f.size);
}

void proto_add_ints(const proto_field &f, std::vector<int64_t> &out)
{
    if (f.wire == 0) {
        out.push_back(static_cast<int64_t>(f.value));
        return;
    }
    proto_reader r = proto_sub(f);
    while (r.p < r.end)
        out.push_back(static_cast<int64_t>(proto_read_varint(r)));
}
