#include "canvas_scale.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

// The part of source cell [i, i + 1) inside the span [a, b).
inline float coverage(int i, float a, float b)
{
    return std::min(b, static_cast<float>(i + 1)) - std::max(a, static_cast<float>(i));
}

inline uint8_t to_byte(float v)
{
    return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, v + 0.5f)));
}

// Whole source rows are added up in 16 bits at most this many at a time.
constexpr int rows_per_sum = 256;

// Each output pixel the mean of the source area it covers. Per output row:
// the rows it covers whole are added up as integers, the two it covers in
// part weighted as floats; then each output column likewise over its source
// columns (the spans found once per call).
void shrink(const uint8_t *src, int src_stride, int sw, int sh, uint8_t *dst, int dst_stride,
            int dw, int dh, canvas_scratch *scratch)
{
    const float step_y = static_cast<float>(sh) / static_cast<float>(dh),
                step_x = static_cast<float>(sw) / static_cast<float>(dw);
    const float norm = 1.0f / (step_x * step_y);
    int *first_col = scratch->first_col.data(), *last_col = scratch->last_col.data();
    float *first_w = scratch->first_w.data(), *last_w = scratch->last_w.data();
    for (int ox = 0; ox < dw; ++ox) {
        const float l = static_cast<float>(ox) * step_x,
                    r = std::min(static_cast<float>(sw), l + step_x);
        const int x0 = static_cast<int>(l), x1 = std::min(sw, static_cast<int>(std::ceil(r))) - 1;
        first_col[ox] = x0;
        last_col[ox] = std::max(x0, x1);
        first_w[ox] = coverage(x0, l, r);
        last_w[ox] = x1 > x0 ? coverage(x1, l, r) : 0.0f;
    }
    float *__restrict row = scratch->row.data();
    uint16_t *__restrict sums = scratch->sums.data();
    for (int oy = 0; oy < dh; ++oy) {
        const float a = static_cast<float>(oy) * step_y,
                    b = std::min(static_cast<float>(sh), a + step_y);
        const int y0 = static_cast<int>(a), y1 = std::min(sh, static_cast<int>(std::ceil(b))) - 1;
        const uint8_t *__restrict top = src + static_cast<long>(y0) * src_stride;
        const float wt = coverage(y0, a, b);
        // The whole rows between the two partial ones: the first
        // rows_per_sum of them are added in with the partial rows, in one
        // pass over the row (the same sums in the same order as adding
        // each in turn).
        const canvas_row_passes *passes = scratch->passes;
        int y = y0 + 1;
        const int first_end = std::min(y1, y + rows_per_sum);
        if (y < first_end)
            passes->add_rows(src, src_stride, sw, y, first_end, sums);
        const uint8_t *bottom = y1 > y0 ? src + static_cast<long>(y1) * src_stride : nullptr;
        passes->weigh_rows(top, wt, bottom, bottom ? coverage(y1, a, b) : 0.0f,
                           y < first_end ? sums : nullptr, sw, row);
        for (y = first_end; y < y1;) {
            const int end = std::min(y1, y + rows_per_sum);
            passes->add_rows(src, src_stride, sw, y, end, sums);
            passes->add_sums(sums, sw, row);
            y = end;
        }
        uint8_t *d = dst + static_cast<long>(oy) * dst_stride;
        for (int ox = 0; ox < dw; ++ox) {
            const int x0 = first_col[ox], x1 = last_col[ox];
            float sum = first_w[ox] * row[x0];
            if (x1 > x0) {
                for (int x = x0 + 1; x < x1; ++x)
                    sum += row[x];
                sum += last_w[ox] * row[x1];
            }
            d[ox] = to_byte(sum * norm);
        }
    }
}

// Bilinear sampling at pixel centres, edges clamped.
void grow(const uint8_t *src, int src_stride, int sw, int sh, uint8_t *dst, int dst_stride, int dw,
          int dh)
{
    const float step_y = static_cast<float>(sh) / static_cast<float>(dh),
                step_x = static_cast<float>(sw) / static_cast<float>(dw);
    for (int oy = 0; oy < dh; ++oy) {
        const float fy = std::max(0.0f, (static_cast<float>(oy) + 0.5f) * step_y - 0.5f);
        const int y0 = std::min(sh - 1, static_cast<int>(fy)), y1 = std::min(sh - 1, y0 + 1);
        const float wy = std::min(1.0f, fy - static_cast<float>(y0));
        const uint8_t *r0 = src + static_cast<long>(y0) * src_stride;
        const uint8_t *r1 = src + static_cast<long>(y1) * src_stride;
        uint8_t *d = dst + static_cast<long>(oy) * dst_stride;
        for (int ox = 0; ox < dw; ++ox) {
            const float fx = std::max(0.0f, (static_cast<float>(ox) + 0.5f) * step_x - 0.5f);
            const int x0 = std::min(sw - 1, static_cast<int>(fx)), x1 = std::min(sw - 1, x0 + 1);
            const float wx = std::min(1.0f, fx - static_cast<float>(x0));
            const float top = r0[x0] + wx * (r0[x1] - r0[x0]);
            const float bottom = r1[x0] + wx * (r1[x1] - r1[x0]);
            d[ox] = to_byte(top + wy * (bottom - top));
        }
    }
}

} // namespace

const canvas_row_passes *canvas_row_passes_best()
{
#ifdef CANVAS_ROWS_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return canvas_row_passes_avx2();
#endif
    return canvas_row_passes_baseline();
}

bool canvas_scratch_make(canvas_scratch *s, int max_source_width, int max_canvas_side)
{
    s->passes = canvas_row_passes_best();
    try {
        s->row.assign(static_cast<size_t>(max_source_width), 0.0f);
        s->sums.assign(static_cast<size_t>(max_source_width), 0);
        s->first_col.assign(static_cast<size_t>(max_canvas_side), 0);
        s->last_col.assign(static_cast<size_t>(max_canvas_side), 0);
        s->first_w.assign(static_cast<size_t>(max_canvas_side), 0.0f);
        s->last_w.assign(static_cast<size_t>(max_canvas_side), 0.0f);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void canvas_scale(const uint8_t *src, int src_stride, int src_width, int src_height, uint8_t *dst,
                  int dst_stride, int dst_width, int dst_height, canvas_scratch *scratch)
{
    if (src_width <= 0 || src_height <= 0 || dst_width <= 0 || dst_height <= 0)
        return;
    if (dst_width <= src_width && dst_height <= src_height)
        shrink(src, src_stride, src_width, src_height, dst, dst_stride, dst_width, dst_height,
               scratch);
    else
        grow(src, src_stride, src_width, src_height, dst, dst_stride, dst_width, dst_height);
}
