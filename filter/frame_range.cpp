#include "frame_range.h"

#include <cstring>

#include <media-io/video-io.h>

#include "frame_layout.h"

namespace
{

enum sample_role : uint8_t { role_keep, role_luma, role_chroma };

// The roles of the bytes of one plane, repeating every `period` bytes.
struct plane_roles {
    int period;
    sample_role role[4];
};

// false for formats whose samples are not 8-bit YUV.
bool roles_of(int32_t format, const frame_format_layout &layout, int plane, plane_roles *out)
{
    switch (format) {
    case VIDEO_FORMAT_RGBA:
    case VIDEO_FORMAT_BGRA:
    case VIDEO_FORMAT_BGRX:
    case VIDEO_FORMAT_BGR3:
        return false;
    case VIDEO_FORMAT_YUY2:
    case VIDEO_FORMAT_YVYU:
        *out = {2, {role_luma, role_chroma}};
        return true;
    case VIDEO_FORMAT_UYVY:
        *out = {2, {role_chroma, role_luma}};
        return true;
    case VIDEO_FORMAT_AYUV: // V, U, Y, A in memory
        *out = {4, {role_chroma, role_chroma, role_luma, role_keep}};
        return true;
    default:
        break;
    }
    if (layout.bit_depth != 8)
        return false;
    const sample_role r =
        plane == 0 ? role_luma : (plane == layout.alpha_plane ? role_keep : role_chroma);
    *out = {1, {r}};
    return true;
}

// Full to partial range and back, BT.601 / 709 alike: luma 0..255 to
// 16..235, chroma 128 +- 127.5 to 128 +- 112.
struct range_tables {
    uint8_t to_partial[3][256]; // by role
    uint8_t to_full[3][256];
};

uint8_t to_byte(double v)
{
    return uint8_t(v <= 0 ? 0 : (v >= 255 ? 255 : v + 0.5));
}

const range_tables &tables(void)
{
    static const range_tables t = [] {
        range_tables r;
        for (int i = 0; i < 256; ++i) {
            r.to_partial[role_keep][i] = r.to_full[role_keep][i] = uint8_t(i);
            r.to_partial[role_luma][i] = to_byte(16 + i * 219.0 / 255.0);
            r.to_full[role_luma][i] = to_byte((i - 16) * 255.0 / 219.0);
            r.to_partial[role_chroma][i] = to_byte(128 + (i - 128) * 224.0 / 255.0);
            r.to_full[role_chroma][i] = to_byte(128 + (i - 128) * 255.0 / 224.0);
        }
        return r;
    }();
    return t;
}

// Calls visit(row, bytes, roles) for every row of every plane that holds
// YUV samples; false when the frame has none.
template <class Visit> bool each_row(const struct obs_source_frame *frame, Visit visit)
{
    const frame_format_layout *layout = frame_format_layout_of(frame->format);
    if (!layout)
        return false;
    plane_roles roles;
    if (!roles_of(frame->format, *layout, 0, &roles))
        return false;
    for (int p = 0; p < layout->plane_count; ++p) {
        if (!roles_of(frame->format, *layout, p, &roles) || !frame->data[p])
            return false;
        const uint64_t bytes = frame_plane_row_bytes(layout->planes[p], frame->width);
        const uint64_t rows = frame_plane_rows(layout->planes[p], frame->height);
        if (bytes > frame->linesize[p])
            return false;
        for (uint64_t y = 0; y < rows; ++y)
            visit(frame->data[p] + y * frame->linesize[p], size_t(bytes), roles);
    }
    return true;
}

} // namespace

bool frame_range_to_partial(struct obs_source_frame *frame, frame_range_keep *keep)
{
    if (!frame->full_range)
        return false;
    size_t total = 0;
    if (!each_row(frame, [&](uint8_t *, size_t bytes, const plane_roles &) { total += bytes; }))
        return false;
    keep->samples.resize(total);
    const range_tables &t = tables();
    uint8_t *kept = keep->samples.data();
    each_row(frame, [&](uint8_t *row, size_t bytes, const plane_roles &r) {
        std::memcpy(kept, row, bytes);
        kept += bytes;
        for (size_t i = 0; i < bytes; ++i)
            row[i] = t.to_partial[r.role[i % size_t(r.period)]][row[i]];
    });
    return true;
}

void frame_range_to_full(struct obs_source_frame *frame, const frame_range_keep &keep)
{
    const range_tables &t = tables();
    const uint8_t *kept = keep.samples.data();
    each_row(frame, [&](uint8_t *row, size_t bytes, const plane_roles &r) {
        for (size_t i = 0; i < bytes; ++i) {
            const int role = r.role[i % size_t(r.period)];
            const uint8_t was = kept[i];
            row[i] = row[i] == t.to_partial[role][was] ? was : t.to_full[role][row[i]];
        }
        kept += bytes;
    });
}
