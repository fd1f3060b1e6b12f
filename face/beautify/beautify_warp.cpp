// Smooth local warps. Every warp is a backward map with a compact support:
// the output at p is read from p + d(p), where d falls to zero at the warp's
// radius, so everything outside every radius stays as it was. The summed
// displacement is kept on a grid of warp_cell pixels and interpolated.
#include <algorithm>
#include <cmath>

#include "beautify_internal.h"

namespace gcb
{

namespace
{

void displacement(const warp_op *ops, int count, float x, float y, float *dx, float *dy)
{
    float sx = 0.0f, sy = 0.0f;
    for (int k = 0; k < count; ++k) {
        const warp_op &o = ops[k];
        const float ux = x - o.centre.x, uy = y - o.centre.y;
        const float r2 = (ux * ux + uy * uy) / (o.radius * o.radius);
        if (r2 >= 1.0f)
            continue;
        const float fall = 1.0f - r2;
        switch (o.kind) {
        case WARP_SCALE: {
            const float k1 = o.amount * fall;
            sx -= ux * k1;
            sy -= uy * k1;
            break;
        }
        case WARP_SCALE_ALONG: {
            const float along = (ux * o.dir.x + uy * o.dir.y) * o.amount * fall;
            sx -= o.dir.x * along;
            sy -= o.dir.y * along;
            break;
        }
        case WARP_MOVE: {
            const float w = fall * fall;
            sx -= o.dir.x * w;
            sy -= o.dir.y * w;
            break;
        }
        case WARP_ROTATE: {
            const float a = -o.amount * fall * fall;
            const float c = std::cos(a), s = std::sin(a);
            sx += c * ux - s * uy - ux;
            sy += s * ux + c * uy - uy;
            break;
        }
        }
    }
    *dx = sx;
    *dy = sy;
}

} // namespace

bool warp_grid_build(beautifier *b, const warp_op *ops, int count, rect r)
{
    if (count == 0)
        return false;
    const int gw = r.width() / warp_cell + 2, gh = r.height() / warp_cell + 2;
    float *dx = b->grid_dx.data(), *dy = b->grid_dy.data();
    bool any = false;
    for (int j = 0; j < gh; ++j)
        for (int i = 0; i < gw; ++i) {
            const float x = static_cast<float>(r.x0 + i * warp_cell);
            const float y = static_cast<float>(r.y0 + j * warp_cell);
            float ddx, ddy;
            displacement(ops, count, x, y, &ddx, &ddy);
            dx[j * gw + i] = ddx;
            dy[j * gw + i] = ddy;
            any = any || ddx != 0.0f || ddy != 0.0f;
        }
    uint8_t *live = b->grid_live.data();
    for (int j = 0; j + 1 < gh; ++j)
        for (int i = 0; i + 1 < gw; ++i) {
            const int n = j * gw + i;
            live[j * gw + i] = dx[n] != 0.0f || dy[n] != 0.0f || dx[n + 1] != 0.0f ||
                               dy[n + 1] != 0.0f || dx[n + gw] != 0.0f || dy[n + gw] != 0.0f ||
                               dx[n + gw + 1] != 0.0f || dy[n + gw + 1] != 0.0f;
        }
    return any;
}

void warp_plane(const beautifier *b, rect r, const uint8_t *src, int src_ch, int n_ch, int src_w,
                int src_h, uint8_t *dst, int dst_stride, int dst_step, int sub, bool warped)
{
    const int gw = r.width() / warp_cell + 2;
    const float *gx = b->grid_dx.data(), *gy = b->grid_dy.data();
    const uint8_t *live = b->grid_live.data();
    const float s = static_cast<float>(sub);
    const float half = 0.5f * (s - 1.0f);
    const float inv_cell = 1.0f / static_cast<float>(warp_cell);
    const float max_x = static_cast<float>(src_w - 1), max_y = static_cast<float>(src_h - 1);
    for (int y = 0; y < src_h; ++y) {
        uint8_t *out = dst + static_cast<ptrdiff_t>(y) * dst_stride;
        const uint8_t *in = src + static_cast<ptrdiff_t>(y) * src_w * src_ch;
        const float Y = static_cast<float>(y) * s + half;
        const int cj = std::min(static_cast<int>(Y * inv_cell), r.height() / warp_cell);
        const float fy = Y * inv_cell - static_cast<float>(cj);
        for (int x = 0; x < src_w; ++x) {
            const float X = static_cast<float>(x) * s + half;
            const int ci = std::min(static_cast<int>(X * inv_cell), r.width() / warp_cell);
            const int cell = cj * gw + ci;
            if (!warped || !live[cell]) {
                for (int c = 0; c < n_ch; ++c)
                    out[x * dst_step + c] = in[x * src_ch + c];
                continue;
            }
            const float fx = X * inv_cell - static_cast<float>(ci);
            auto lerp2 = [&](const float *g) {
                const float t = g[cell] + fx * (g[cell + 1] - g[cell]);
                const float u = g[cell + gw] + fx * (g[cell + gw + 1] - g[cell + gw]);
                return t + fy * (u - t);
            };
            const float sx = std::clamp((X + lerp2(gx) - half) / s, 0.0f, max_x);
            const float sy = std::clamp((Y + lerp2(gy) - half) / s, 0.0f, max_y);
            const int x0 = std::min(static_cast<int>(sx), src_w - 1);
            const int y0 = std::min(static_cast<int>(sy), src_h - 1);
            const int x1 = std::min(x0 + 1, src_w - 1), y1 = std::min(y0 + 1, src_h - 1);
            const float ax = sx - static_cast<float>(x0), ay = sy - static_cast<float>(y0);
            const uint8_t *p00 = src + (static_cast<ptrdiff_t>(y0) * src_w + x0) * src_ch;
            const uint8_t *p01 = src + (static_cast<ptrdiff_t>(y0) * src_w + x1) * src_ch;
            const uint8_t *p10 = src + (static_cast<ptrdiff_t>(y1) * src_w + x0) * src_ch;
            const uint8_t *p11 = src + (static_cast<ptrdiff_t>(y1) * src_w + x1) * src_ch;
            for (int c = 0; c < n_ch; ++c) {
                const float t = p00[c] + ax * (p01[c] - p00[c]);
                const float u = p10[c] + ax * (p11[c] - p10[c]);
                out[x * dst_step + c] = static_cast<uint8_t>(t + ay * (u - t) + 0.5f);
            }
        }
    }
}

} // namespace gcb
