// process_frame through the interface record with arbitrary frame
// descriptions: any format value (-1 to 30, and any 32-bit value), widths
// and heights from 0 to a few thousand, odd ones included, or up to 65537
// (where libyuv's fixed-point positions run out; the other side then
// narrow), line sizes
// below the row as well as above it, planes in buffers of their own or
// the 4:2:0 planes in one block where the SDK looks for them, null planes,
// and both flip values. Every plane lies in a buffer of exactly its
// described size that ends at an inaccessible page. No parameter is ever
// set, so the beautifier changes nothing: a served frame (0) comes back
// bit for bit; a description the engine cannot serve safely comes back
// untouched (0); a format it does not take is refused (-1) untouched.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_engine_host.h"
#include "host_frame.h"

namespace
{
void fail_if(bool bad)
{
    if (bad)
        std::abort();
}

// Keeps the frames within what one input may cost: 2^20 pixels, and
// frames 16 wide up to 65537 rows.
constexpr uint64_t max_area = 16u * 65537u;

// The formats the engine serves, written from the formats: libobs's 8-bit
// ones. Whether it serves a frame or refuses its description, a frame it
// takes comes back as it was.
bool served_format(int32_t format)
{
    return format >= VIDEO_FORMAT_I420 && format <= VIDEO_FORMAT_AYUV;
}
bool four_two_zero(int32_t format)
{
    return format == VIDEO_FORMAT_I420 || format == VIDEO_FORMAT_NV12 ||
           format == VIDEO_FORMAT_I40A;
}

// A line size from one input byte: short of the row by 1 to 4 bytes, or
// longer by up to 63 bytes (or 63 x 64).
uint32_t line_size_of(uint32_t row, uint8_t b)
{
    if ((b & 0xc0) == 0xc0)
        return row - std::min<uint32_t>(row, 1 + (b & 3));
    return row + (b & 0x40 ? (b & 0x3f) * 64u : b & 0x3f);
}

// The chroma planes of a 4:2:0 frame moved into plane 0's buffer, where
// the SDK looks for them: U at line x height, V after U's rows of
// (line + 1) / 2 bytes; NV12 pairs at line x height with plane 0's line.
bool into_sdk_layout(host_frame &f, guarded_buffer *block)
{
    const uint32_t line = f.line_sizes[0];
    const bool nv12 = f.format == VIDEO_FORMAT_NV12;
    const uint32_t chroma_line = nv12 ? line : (line + 1) / 2;
    const size_t luma = size_t(line) * f.height, chroma = size_t(chroma_line) * f.rows[1];
    if (!guarded_buffer_alloc(luma + (nv12 ? chroma : 2 * chroma), block))
        return false;
    f.planes[0] = block->data;
    f.planes[1] = block->data + luma;
    f.line_sizes[1] = chroma_line;
    if (!nv12) {
        f.planes[2] = f.planes[1] + chroma;
        f.line_sizes[2] = chroma_line;
    }
    return true;
}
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
    const int32_t format = kind < 224 ? kind % 32 - 1 : static_cast<int32_t>(in.u32());
    const uint32_t raw_w = in.u16(), raw_h = in.u16();
    const uint8_t flags = in.byte();
    const bool flip = flags & 1;
    uint32_t w = raw_w % 3001, h = raw_h % 3001;
    if (flags & 0x40) { // the sizes as given, 0x80 adding 2: up to 65537
        w = raw_w + (flags & 0x80 ? 2 : 0);
        h = raw_h + (flags & 0x80 ? 2 : 0);
    } else if ((flags & 0x1e) != 0x1e) { // one input in sixteen keeps its large size
        w %= 129;
        h %= 129;
    }
    if (static_cast<uint64_t>(w) * h > max_area)
        h = static_cast<uint32_t>(max_area / (w ? w : 1));
    const bool one_block = flags & 0x20;
    const uint8_t null_choice = in.byte();
    const int null_plane = null_choice < 64 ? null_choice % host_frame_max_planes : -1;

    // Formats without a layout are described as a one-plane gray frame.
    uint32_t row = 0, rows = 0;
    const int32_t layout =
        host_frame_plane_shape(format, w, h, 0, &row, &rows) ? format : VIDEO_FORMAT_Y800;
    int planes = 0;
    uint32_t lines[host_frame_max_planes] = {};
    while (host_frame_plane_shape(layout, w, h, planes, &row, &rows)) {
        lines[planes] = line_size_of(row, in.byte());
        ++planes;
    }
    host_frame f;
    if (!host_frame_guarded(&f, layout, w, h, lines))
        return 0;
    guarded_buffer block{};
    if (one_block && four_two_zero(format) && f.line_sizes[0] >= f.row_bytes[0] &&
        !into_sdk_layout(f, &block))
        return 0;
    host_frame_fill(&f, kind * 131u + w);
    const std::vector<uint8_t> before = host_frame_bytes(f);
    uint8_t *const kept = null_plane >= 0 ? f.planes[null_plane] : nullptr;
    if (null_plane >= 0)
        f.planes[null_plane] = nullptr;

    const int32_t rc = engine->process_frame(format, f.planes, f.line_sizes, w, h, flip);
    if (null_plane >= 0)
        f.planes[null_plane] = kept;
    const std::vector<uint8_t> after = host_frame_bytes(f);
    guarded_buffer_free(&block);
    fail_if(after != before);
    fail_if(rc != (served_format(format) ? 0 : -1));
    return 0;
}
