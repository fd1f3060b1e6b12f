// The protobuf wire format, just enough to walk ONNX's ModelProto: fields
// one after the other, length-delimited ones read as nested messages.
#ifndef GLOWCAM_PROTOBUF_WIRE_H
#define GLOWCAM_PROTOBUF_WIRE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct proto_field {
    uint32_t number = 0;
    uint32_t wire = 0;
    uint64_t value = 0;            // varint, fixed32 or fixed64
    const uint8_t *data = nullptr; // length-delimited
    size_t size = 0;
};

struct proto_reader {
    const uint8_t *p, *end;
};

// Each throws std::runtime_error on a truncated or malformed message.
uint64_t proto_read_varint(proto_reader &r);
// false at the end of the message.
bool proto_next_field(proto_reader &r, proto_field &f);

// A length-delimited field as a message of its own, or as text.
proto_reader proto_sub(const proto_field &f);
std::string proto_text(const proto_field &f);
// Repeated integers come packed (wire type 2) or one per field.
void proto_add_ints(const proto_field &f, std::vector<int64_t> &out);

#endif
