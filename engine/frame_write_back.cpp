// Converting back only what the worker changed: the served 4:2:0 block is
// compared with the block as the forward conversion left it, one chroma
// sample (2 x 2 pixels) at a time. Runs of changed samples go back as
// rectangles; a run that repeats on the next chroma row grows the same
// rectangle, so that an edit of a whole face box or the whole picture
// costs a few conversion calls, not one a row.
#include "frame_formats.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

// Chroma columns c0..c1 of chroma rows cy0..cy1, ends exclusive.
struct chroma_rect {
    uint32_t c0, c1, cy0, cy1;
};

struct write_back_job {
    int32_t format;
    const format_row &row;
    uint8_t *const *planes;
    const uint32_t *line_sizes;
    uint32_t width, height;
    const uint8_t *served;
    const scratch_layout &layout;
    const write_back_source &source;
};

void convert_back(const write_back_job &j, const chroma_rect &r)
{
    const uint32_t x = 2 * r.c0, y = 2 * r.cy0;
    const uint32_t x_end = std::min(2 * r.c1, j.width), y_end = std::min(2 * r.cy1, j.height);
    convert_rect_from_scratch(j.format, j.planes, j.line_sizes, j.served, j.layout, x, y, x_end - x,
                              y_end - y);
}

// One chroma row of a block: its two luma rows (the same one twice when
// the frame ends after one) and its U and V samples.
block_pair row_of(const uint8_t *block, const scratch_layout &l, uint32_t cy, uint32_t height)
{
    const uint8_t *y0 = block + size_t(2 * cy) * l.stride;
    const size_t chroma = size_t(cy) * l.chroma_stride;
    return {y0, 2 * cy + 1 < height ? y0 + l.stride : y0, block + l.u_offset + chroma,
            block + l.v_offset + chroma};
}

// The frame's own rows of chroma row cy in plane 0.
const uint8_t *frame_row(const write_back_job &j, uint32_t y)
{
    return j.planes[0] + size_t(std::min(y, j.height - 1)) * j.line_sizes[0];
}

// The chroma row cy as the forward conversion left it, luma `Step` bytes
// apart: from the kept block; from the frame's luma and the kept chroma;
// or (packed 4:2:2) converted again from the frame's own pair of rows.
block_pair original_row(const write_back_job &j, uint32_t cy)
{
    const write_back_source &source = j.source;
    if (source.block)
        return row_of(source.block, j.layout, cy, j.height);
    if (source.chroma) {
        const size_t chroma = size_t(cy) * j.layout.chroma_stride;
        const size_t v = j.layout.v_offset - j.layout.u_offset;
        return {frame_row(j, 2 * cy) + j.row.bytes.y, frame_row(j, 2 * cy + 1) + j.row.bytes.y,
                source.chroma + chroma, source.chroma + v + chroma};
    }
    const uint32_t w = j.width, cw = (w + 1) / 2, rows = std::min(2u, j.height - 2 * cy);
    const scratch_layout pair{2 * w + 2 * cw, w, 2 * w, 2 * w + cw, cw};
    uint8_t *at[frame_max_planes] = {j.planes[0] + size_t(2 * cy) * j.line_sizes[0]};
    convert_to_scratch(j.format, at, j.line_sizes, w, rows, source.pair_block, pair, nullptr);
    return row_of(source.pair_block, pair, 0, rows);
}

// The served row (luma one byte apart) against the original (Step apart).
template <int Step> bool luma_equal(const uint8_t *s, const uint8_t *o, uint32_t n)
{
    if (Step == 1)
        return std::memcmp(s, o, n) == 0;
    // In chunks, byte-wide, so that the loop stays in vector registers and
    // a changed row stops early.
    const uint32_t chunk = 256;
    for (uint32_t x0 = 0; x0 < n; x0 += chunk) {
        const uint32_t end = std::min(n, x0 + chunk);
        uint8_t diff = 0;
        for (uint32_t x = x0; x < end; ++x)
            diff |= uint8_t(s[x] ^ o[size_t(x) * Step]);
        if (diff)
            return false;
    }
    return true;
}

template <int Step>
bool rows_equal(const block_pair &s, const block_pair &o, uint32_t luma, uint32_t chroma)
{
    return std::memcmp(s.u, o.u, chroma) == 0 && std::memcmp(s.v, o.v, chroma) == 0 &&
           luma_equal<Step>(s.y0, o.y0, luma) && luma_equal<Step>(s.y1, o.y1, luma);
}

// mask[c] != 0 for every chroma column whose 2 x 2 luma or U or V sample
// differs. Plain byte-wide loops over restrict-qualified rows, so that the
// compiler vectorises them.
template <int Step>
void mark_changed_samples(const block_pair &s, const block_pair &o, uint32_t luma, uint32_t chroma,
                          uint8_t *__restrict mask)
{
    const uint8_t *__restrict sy0 = s.y0, *__restrict sy1 = s.y1;
    const uint8_t *__restrict oy0 = o.y0, *__restrict oy1 = o.y1;
    const uint8_t *__restrict su = s.u, *__restrict sv = s.v;
    const uint8_t *__restrict ou = o.u, *__restrict ov = o.v;
    // Columns with both luma samples; an odd width's last one has one.
    const uint32_t pairs = luma / 2;
    for (uint32_t c = 0; c < pairs; ++c) {
        const uint8_t y =
            uint8_t((sy0[2 * c] ^ oy0[2 * c * Step]) | (sy0[2 * c + 1] ^ oy0[(2 * c + 1) * Step]) |
                    (sy1[2 * c] ^ oy1[2 * c * Step]) | (sy1[2 * c + 1] ^ oy1[(2 * c + 1) * Step]));
        const uint8_t uv = uint8_t((su[c] ^ ou[c]) | (sv[c] ^ ov[c]));
        mask[c] = uint8_t(y | uv);
    }
    if (pairs < chroma) {
        const size_t c = pairs, x = 2 * c;
        mask[c] = uint8_t((sy0[x] ^ oy0[x * Step]) | (sy1[x] ^ oy1[x * Step]) | (su[c] ^ ou[c]) |
                          (sv[c] ^ ov[c]));
    }
}

// The first changed column at or after `c`, or `end`.
uint32_t next_changed(const uint8_t *mask, uint32_t c, uint32_t end)
{
    while (c + 8 <= end) {
        uint64_t word;
        std::memcpy(&word, mask + c, sizeof word);
        if (word)
            break;
        c += 8;
    }
    while (c < end && !mask[c])
        ++c;
    return c;
}

// The first unchanged column at or after `c`, or `end`.
uint32_t next_unchanged(const uint8_t *mask, uint32_t c, uint32_t end)
{
    const void *zero = std::memchr(mask + c, 0, end - c);
    return zero ? uint32_t(static_cast<const uint8_t *>(zero) - mask) : end;
}

// true when chroma row cy holds what the forward conversion left;
// otherwise its marks are in the source's mask.
template <int Step> bool row_unchanged(const write_back_job &j, uint32_t cy)
{
    const block_pair now = row_of(j.served, j.layout, cy, j.height);
    const uint32_t chroma_columns = (j.width + 1) / 2;
    if (j.row.luma_step == 2) {
        // Packed 4:2:2: against the frame's own rows, converted again only
        // when they differ.
        if (packed_pair_equal(now, frame_row(j, 2 * cy), frame_row(j, 2 * cy + 1), j.width,
                              j.row.bytes))
            return true;
        mark_changed_samples<1>(now, original_row(j, cy), j.width, chroma_columns, j.source.mask);
        return false;
    }
    const block_pair was = original_row(j, cy);
    if (rows_equal<Step>(now, was, j.width, chroma_columns))
        return true;
    mark_changed_samples<Step>(now, was, j.width, chroma_columns, j.source.mask);
    return false;
}

template <int Step> void write_back_rows(const write_back_job &job)
{
    const uint32_t chroma_columns = (job.width + 1) / 2, chroma_rows = (job.height + 1) / 2;
    const uint8_t *mask = job.source.mask;
    chroma_rect open{};
    bool is_open = false;
    auto close_open = [&] {
        if (is_open)
            convert_back(job, open);
        is_open = false;
    };
    for (uint32_t cy = 0; cy < chroma_rows; ++cy) {
        if (row_unchanged<Step>(job, cy)) {
            close_open();
            continue;
        }
        // The row's runs of changed samples; a single run may continue the
        // open rectangle, several go back on their own.
        int runs = 0;
        chroma_rect first{};
        for (uint32_t c = next_changed(mask, 0, chroma_columns); c < chroma_columns;
             c = next_changed(mask, c, chroma_columns)) {
            const uint32_t c0 = c;
            c = next_unchanged(mask, c, chroma_columns);
            const chroma_rect run{c0, c, cy, cy + 1};
            if (runs == 0) {
                first = run;
            } else {
                if (runs == 1)
                    convert_back(job, first);
                convert_back(job, run);
            }
            ++runs;
        }
        if (runs == 1 && is_open && open.c0 == first.c0 && open.c1 == first.c1) {
            open.cy1 = cy + 1;
            continue;
        }
        close_open();
        if (runs == 1) {
            open = first;
            is_open = true;
        }
    }
    close_open();
}

// Bytes of the kept copy: none for packed 4:2:2 (the frame holds all),
// the chroma planes when the frame holds the luma, else the whole block.
size_t kept_bytes(const format_row &row, const scratch_layout &layout)
{
    if (row.luma_step == 2)
        return 0;
    return row.luma_step ? layout.size - layout.u_offset : layout.size;
}

} // namespace

uint64_t write_back_room(const format_row &row, const scratch_layout &layout, uint32_t width)
{
    const uint64_t chroma_columns = (uint64_t(width) + 1) / 2;
    return kept_bytes(row, layout) + 2 * uint64_t(width) + 3 * chroma_columns;
}

write_back_source keep_for_write_back(const format_row &row, const scratch_layout &layout,
                                      uint32_t width, const uint8_t *scratch, uint8_t *room)
{
    write_back_source source{};
    const size_t kept = kept_bytes(row, layout);
    if (row.luma_step == 1 || row.luma_step == 4) {
        std::memcpy(room, scratch + layout.u_offset, kept);
        source.chroma = room;
    } else if (row.luma_step == 0) {
        std::memcpy(room, scratch, kept);
        source.block = room;
    }
    const size_t chroma_columns = (size_t(width) + 1) / 2;
    source.pair_block = room + kept;
    source.mask = source.pair_block + 2 * size_t(width) + 2 * chroma_columns;
    return source;
}

void write_back_changes(int32_t format, const format_row &row, uint8_t *const *planes,
                        const uint32_t *line_sizes, uint32_t width, uint32_t height,
                        const uint8_t *served, const scratch_layout &layout,
                        const write_back_source &source)
{
    if (width == 0 || height == 0)
        return;
    const write_back_job job{format, row,    planes, line_sizes, width,
                             height, served, layout, source};
    if (row.luma_step == 4 && !source.block)
        write_back_rows<4>(job);
    else
        write_back_rows<1>(job);
}
