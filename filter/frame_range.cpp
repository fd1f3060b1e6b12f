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

// Full to partial range, BT.601 and 709 alike: luma 0..255 to 16..235,
// chroma 128 +- 127.5 to 128 +- 112, each the nearest byte of the scaled
// value, as (v * mul + add) >> 16 (exact for every byte; plain integer
// arithmetic, which the compiler vectorises).
struct fixed_map {
    uint32_t mul, add;
};
constexpr fixed_map fixed_of(sample_role r)
{
    return r == role_luma ? fixed_map{56283, 1081453}
                          : (r == role_chroma ? fixed_map{57568, 1052672} : fixed_map{65536, 0});
}

// The maps of a block of bytes: the roles' period divides it.
constexpr int block_bytes = 32;
struct block_maps {
    uint32_t mul[block_bytes], add[block_bytes];
};

block_maps maps_of(const plane_roles &r)
{
    block_maps m;
    for (int j = 0; j < block_bytes; ++j) {
        const fixed_map f = fixed_of(r.role[j % r.period]);
        m.mul[j] = f.mul;
        m.add[j] = f.add;
    }
    return m;
}

// And back, for the samples the engine changed.
uint8_t to_byte(double v)
{
    return uint8_t(v <= 0 ? 0 : (v >= 255 ? 255 : v + 0.5));
}

struct full_tables {
    uint8_t by_role[3][256];
};

const full_tables &to_full_tables(void)
{
    static const full_tables t = [] {
        full_tables r;
        for (int i = 0; i < 256; ++i) {
            r.by_role[role_keep][i] = uint8_t(i);
            r.by_role[role_luma][i] = to_byte((i - 16) * 255.0 / 219.0);
            r.by_role[role_chroma][i] = to_byte(128 + (i - 128) * 255.0 / 224.0);
        }
        return r;
    }();
    return t;
}

// One row into partial range; the row as it was to `original`, as it goes
// to `mapped`.
// Built twice where the compiler can, as the beautifier's passes are: for
// the processor's wide vector unit, whose 32-bit multiplies the arithmetic
// wants, and for the baseline, chosen at load time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__) &&         \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
void map_row(uint8_t *__restrict row, size_t bytes, const block_maps &m,
             uint8_t *__restrict original, uint8_t *__restrict mapped)
{
    size_t i = 0;
    for (; i + block_bytes <= bytes; i += block_bytes) {
        uint8_t *__restrict r = row + i, *__restrict o = original + i, *__restrict d = mapped + i;
        for (int j = 0; j < block_bytes; ++j) {
            const uint32_t v = r[j];
            const uint8_t p = uint8_t((v * m.mul[j] + m.add[j]) >> 16);
            o[j] = uint8_t(v);
            d[j] = r[j] = p;
        }
    }
    for (int j = 0; i < bytes; ++i, ++j) {
        const uint32_t v = row[i];
        original[i] = uint8_t(v);
        mapped[i] = row[i] = uint8_t((v * m.mul[j] + m.add[j]) >> 16);
    }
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
    keep->original.resize(total);
    keep->mapped.resize(total);
    uint8_t *original = keep->original.data(), *mapped = keep->mapped.data();
    each_row(frame, [&](uint8_t *row, size_t bytes, const plane_roles &r) {
        map_row(row, bytes, maps_of(r), original, mapped);
        original += bytes;
        mapped += bytes;
    });
    return true;
}

void frame_range_to_full(struct obs_source_frame *frame, const frame_range_keep &keep)
{
    const full_tables &t = to_full_tables();
    const uint8_t *original = keep.original.data(), *mapped = keep.mapped.data();
    each_row(frame, [&](uint8_t *row, size_t bytes, const plane_roles &r) {
        // Most of a frame comes back as it went: whole words of it get
        // their own bytes back at once.
        size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            uint64_t now, was;
            std::memcpy(&now, row + i, 8);
            std::memcpy(&was, mapped + i, 8);
            if (now == was) {
                std::memcpy(row + i, original + i, 8);
                continue;
            }
            for (size_t k = i; k < i + 8; ++k)
                row[k] = row[k] == mapped[k] ? original[k]
                                             : t.by_role[r.role[k % size_t(r.period)]][row[k]];
        }
        for (; i < bytes; ++i)
            row[i] =
                row[i] == mapped[i] ? original[i] : t.by_role[r.role[i % size_t(r.period)]][row[i]];
        original += bytes;
        mapped += bytes;
    });
}
