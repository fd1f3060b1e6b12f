#include "canvas_scale.h"

#include <algorithm>
#include <cmath>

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

// Each output pixel the mean of the source area it covers: rows summed with
// their coverage into `row`, then the columns of `row` likewise.
void shrink(const uint8_t *src, int src_stride, int sw, int sh, uint8_t *dst, int dst_stride,
            int dw, int dh, float *__restrict row)
{
    const float step_y = static_cast<float>(sh) / dh, step_x = static_cast<float>(sw) / dw;
    const float norm = 1.0f / (step_x * step_y);
    for (int oy = 0; oy < dh; ++oy) {
        const float a = oy * step_y, b = std::min(static_cast<float>(sh), a + step_y);
        const int y0 = static_cast<int>(a), y1 = std::min(sh, static_cast<int>(std::ceil(b)));
        for (int x = 0; x < sw; ++x)
            row[x] = 0.0f;
        for (int y = y0; y < y1; ++y) {
            const float w = coverage(y, a, b);
            const uint8_t *__restrict s = src + static_cast<long>(y) * src_stride;
            for (int x = 0; x < sw; ++x)
                row[x] += w * s[x];
        }
        uint8_t *d = dst + static_cast<long>(oy) * dst_stride;
        for (int ox = 0; ox < dw; ++ox) {
            const float l = ox * step_x, r = std::min(static_cast<float>(sw), l + step_x);
            const int x0 = static_cast<int>(l), x1 = std::min(sw, static_cast<int>(std::ceil(r)));
            float sum = 0.0f;
            for (int x = x0; x < x1; ++x)
                sum += coverage(x, l, r) * row[x];
            d[ox] = to_byte(sum * norm);
        }
    }
}

// Bilinear sampling at pixel centres, edges clamped.
void grow(const uint8_t *src, int src_stride, int sw, int sh, uint8_t *dst, int dst_stride, int dw,
          int dh)
{
    const float step_y = static_cast<float>(sh) / dh, step_x = static_cast<float>(sw) / dw;
    for (int oy = 0; oy < dh; ++oy) {
        const float fy = std::max(0.0f, (oy + 0.5f) * step_y - 0.5f);
        const int y0 = std::min(sh - 1, static_cast<int>(fy)), y1 = std::min(sh - 1, y0 + 1);
        const float wy = std::min(1.0f, fy - y0);
        const uint8_t *r0 = src + static_cast<long>(y0) * src_stride;
        const uint8_t *r1 = src + static_cast<long>(y1) * src_stride;
        uint8_t *d = dst + static_cast<long>(oy) * dst_stride;
        for (int ox = 0; ox < dw; ++ox) {
            const float fx = std::max(0.0f, (ox + 0.5f) * step_x - 0.5f);
            const int x0 = std::min(sw - 1, static_cast<int>(fx)), x1 = std::min(sw - 1, x0 + 1);
            const float wx = std::min(1.0f, fx - x0);
            const float top = r0[x0] + wx * (r0[x1] - r0[x0]);
            const float bottom = r1[x0] + wx * (r1[x1] - r1[x0]);
            d[ox] = to_byte(top + wy * (bottom - top));
        }
    }
}

} // namespace

void canvas_scale(const uint8_t *src, int src_stride, int src_width, int src_height, uint8_t *dst,
                  int dst_stride, int dst_width, int dst_height, float *row)
{
    if (src_width <= 0 || src_height <= 0 || dst_width <= 0 || dst_height <= 0)
        return;
    if (dst_width <= src_width && dst_height <= src_height)
        shrink(src, src_stride, src_width, src_height, dst, dst_stride, dst_width, dst_height, row);
    else
        grow(src, src_stride, src_width, src_height, dst, dst_stride, dst_width, dst_height);
}
