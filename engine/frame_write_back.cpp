// Converting back only what the worker changed: the served 4:2:0 block is
// compared with the block as the forward conversion left it, one chroma
// sample (2 x 2 pixels) at a time. Runs of changed samples go back as
// rectangles; a run that repeats on the next chroma row grows the same
// rectangle, so that an edit of a whole face box or the whole picture
// costs a few conversion calls, not one a row.
#include "frame_formats.h"

#include <algorithm>
#include <cstring>

namespace
{

// Chroma columns c0..c1 of chroma rows cy0..cy1, ends exclusive.
struct chroma_rect {
    uint32_t c0, c1, cy0, cy1;
};

struct write_back_job {
    int32_t format;
    uint8_t *const *planes;
    const uint32_t *line_sizes;
    uint32_t width, height;
    const uint8_t *served;
    const uint8_t *original;
    const scratch_layout &layout;
};

void convert_back(const write_back_job &j, const chroma_rect &r)
{
    const uint32_t x = 2 * r.c0, y = 2 * r.cy0;
    const uint32_t x_end = std::min(2 * r.c1, j.width), y_end = std::min(2 * r.cy1, j.height);
    convert_rect_from_scratch(j.format, j.planes, j.line_sizes, j.served, j.layout, x, y, x_end - x,
                              y_end - y);
}

// The bytes of one chroma row of the block: its luma rows and its U and V
// samples, at offsets into both blocks.
struct chroma_row {
    size_t y0, y1; // luma rows (y1 == y0 when the frame ends after one)
    size_t u, v;
    uint32_t luma_columns, chroma_columns;
};

bool row_unchanged(const write_back_job &j, const chroma_row &r)
{
    const uint8_t *s = j.served, *o = j.original;
    return std::memcmp(s + r.y0, o + r.y0, r.luma_columns) == 0 &&
           std::memcmp(s + r.y1, o + r.y1, r.luma_columns) == 0 &&
           std::memcmp(s + r.u, o + r.u, r.chroma_columns) == 0 &&
           std::memcmp(s + r.v, o + r.v, r.chroma_columns) == 0;
}

bool sample_changed(const write_back_job &j, const chroma_row &r, uint32_t c)
{
    const uint8_t *s = j.served, *o = j.original;
    const size_t x = 2 * size_t(c), x1 = std::min<size_t>(x + 1, r.luma_columns - 1);
    return s[r.y0 + x] != o[r.y0 + x] || s[r.y0 + x1] != o[r.y0 + x1] ||
           s[r.y1 + x] != o[r.y1 + x] || s[r.y1 + x1] != o[r.y1 + x1] || s[r.u + c] != o[r.u + c] ||
           s[r.v + c] != o[r.v + c];
}

} // namespace

void write_back_changes(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                        uint32_t width, uint32_t height, const uint8_t *served,
                        const uint8_t *original, const scratch_layout &layout)
{
    if (width == 0 || height == 0)
        return;
    const write_back_job job{format, planes, line_sizes, width, height, served, original, layout};
    const uint32_t chroma_columns = (width + 1) / 2, chroma_rows = (height + 1) / 2;
    chroma_rect open{};
    bool is_open = false;
    auto close_open = [&] {
        if (is_open)
            convert_back(job, open);
        is_open = false;
    };
    for (uint32_t cy = 0; cy < chroma_rows; ++cy) {
        const size_t y0 = size_t(2 * cy) * layout.stride;
        const size_t y1 = 2 * cy + 1 < height ? y0 + layout.stride : y0;
        const size_t chroma = size_t(cy) * layout.chroma_stride;
        const chroma_row row{
            y0, y1, layout.u_offset + chroma, layout.v_offset + chroma, width, chroma_columns};
        if (row_unchanged(job, row)) {
            close_open();
            continue;
        }
        // The row's runs of changed samples; a single run may continue the
        // open rectangle, several go back on their own.
        int runs = 0;
        chroma_rect first{};
        for (uint32_t c = 0; c < chroma_columns;) {
            if (!sample_changed(job, row, c)) {
                ++c;
                continue;
            }
            const uint32_t c0 = c;
            while (c < chroma_columns && sample_changed(job, row, c))
                ++c;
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
