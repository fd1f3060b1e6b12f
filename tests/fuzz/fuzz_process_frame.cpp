// process_frame through the interface record with arbitrary frame
// descriptions: any format value (negative and above the known ones too),
// widths and heights from 0 to a few thousand, odd ones included, line
// sizes from the row length up and both flip values, served by the real
// worker and backend. No parameter is ever set, so the backend is neutral:
// a known format comes back served (0) with in-place formats byte for byte
// and converted ones of even size as libyuv's own pass through 4:2:0
// leaves them; an unknown one is refused (-1) untouched; the bytes between
// rows are never written.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "frame_buffers.h"
#include "fuzz_engine_host.h"

namespace
{
void fail_if(bool bad)
{
    if (bad)
        std::abort();
}

// Keeps the frames within what one input may cost.
constexpr uint64_t max_area = 1u << 20;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_engine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const struct beautify_interface *engine = fuzz_engine_start();
    fuzz_reader in{data, size};
    const uint8_t kind = in.byte();
    int32_t format = kind < 224 ? kind % 23 - 1 : static_cast<int32_t>(in.u32());
    uint32_t w = in.u16() % 3001, h = in.u16() % 3001;
    if (static_cast<uint64_t>(w) * h > max_area)
        h = static_cast<uint32_t>(max_area / (w ? w : 1));
    const uint8_t pad_byte = in.byte();
    const uint32_t pad = pad_byte & 0x80 ? (pad_byte & 0x7f) * 64u : pad_byte;
    const uint8_t flags = in.byte();
    const bool flip = flags & 1;
    if ((flags & 0x1e) != 0x1e) { // one input in sixteen keeps its large size
        w %= 129;
        h %= 129;
    }
    std::seed_seq seed(data, data + size);
    std::mt19937 rng(seed);

    test_frame f;
    make_frame(f, format, w, h, pad, rng);
    const std::vector<uint8_t> before = f.bytes();
    const bool even = w % 2 == 0 && h % 2 == 0;
    const std::vector<uint8_t> served =
        format_converted(format) && even ? round_trip_bytes(f) : before;
    const int32_t rc = engine->process_frame(format, f.planes, f.line_sizes, w, h, flip);
    const std::vector<uint8_t> after = f.bytes();
    if (!format_known(format)) {
        fail_if(rc != -1 || after != before);
        return 0;
    }
    fail_if(rc != 0);
    fail_if(!padding_equal(f, after, before));
    if (!format_converted(format) || even)
        fail_if(after != served);
    return 0;
}
