// Smooth local warps. Every warp is a backward map with a compact support:
// the output at p is read from p + d(p), where d falls to zero at the warp's
// radius, so everything outside every radius stays as it was. The summed
// displacement is kept on a grid of warp_cell pixels and interpolated.
#include <algorithm>
#include <cmath>
#include <cstring>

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
    std::fill(dx, dx + gw * gh, 0.0f);
    std::fill(dy, dy + gw * gh, 0.0f);
    bool any = false;
    // Each warp adds its displacement over the nodes its radius covers.
    for (int k = 0; k < count; ++k) {
        const warp_op &o = ops[k];
        const float cx = (o.centre.x - static_cast<float>(r.x0)) / warp_cell;
        const float cy = (o.centre.y - static_cast<float>(r.y0)) / warp_cell;
        const float rad = o.radius / warp_cell;
        const int i0 = std::max(0, static_cast<int>(std::floor(cx - rad)));
        const int i1 = std::min(gw - 1, static_cast<int>(std::ceil(cx + rad)));
        const int j0 = std::max(0, static_cast<int>(std::floor(cy - rad)));
        const int j1 = std::min(gh - 1, static_cast<int>(std::ceil(cy + rad)));
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const float x = static_cast<float>(r.x0 + i * warp_cell);
                const float y = static_cast<float>(r.y0 + j * warp_cell);
                float ddx, ddy;
                displacement(&o, 1, x, y, &ddx, &ddy);
                if (ddx != 0.0f || ddy != 0.0f) {
                    dx[j * gw + i] += ddx;
                    dy[j * gw + i] += ddy;
                    any = true;
                }
            }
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

// Resamples the live cells. Within one row of a cell the source position is
// linear in x, so it is stepped in 16.16 fixed point.
template <int N>
static void warp_cells(const beautifier *b, rect r, const uint8_t *src, int src_ch, int src_w,
                       int src_h, uint8_t *dst, int dst_stride, int dst_step, int sub)
{
    const int gw = r.width() / warp_cell + 2;
    const int cells_x = (r.width() + warp_cell - 1) / warp_cell;
    const int cells_y = (r.height() + warp_cell - 1) / warp_cell;
    const float *gx = b->grid_dx.data(), *gy = b->grid_dy.data();
    const uint8_t *live = b->grid_live.data();
    const float s = static_cast<float>(sub);
    const float inv_s = 1.0f / s;
    const float half = 0.5f * (s - 1.0f);
    const int pc = warp_cell / sub; // plane pixels along a cell's side
    const float inv_cell = 1.0f / static_cast<float>(warp_cell);
    const int32_t max_x = (src_w - 1) << 16, max_y = (src_h - 1) << 16;
    const ptrdiff_t row = static_cast<ptrdiff_t>(src_w) * src_ch;
    for (int cj = 0; cj < cells_y; ++cj) {
        const int py_end = std::min(cj * pc + pc, src_h);
        for (int ci = 0; ci < cells_x; ++ci) {
            const int n = cj * gw + ci;
            if (!live[n])
                continue;
            const float x00 = gx[n], x01 = gx[n + 1], x10 = gx[n + gw], x11 = gx[n + gw + 1];
            const float y00 = gy[n], y01 = gy[n + 1], y10 = gy[n + gw], y11 = gy[n + gw + 1];
            const int px0 = ci * pc, px_end = std::min(px0 + pc, src_w);
            const float X0 = static_cast<float>(px0) * s + half;
            const float fx0 = (X0 - static_cast<float>(ci * warp_cell)) * inv_cell;
            const float dfx = s * inv_cell;
            for (int py = cj * pc; py < py_end; ++py) {
                const float Y = static_cast<float>(py) * s + half;
                const float fy = (Y - static_cast<float>(cj * warp_cell)) * inv_cell;
                const float lx0 = x00 + fy * (x10 - x00), lx1 = x01 + fy * (x11 - x01);
                const float ly0 = y00 + fy * (y10 - y00), ly1 = y01 + fy * (y11 - y01);
                // Source position at px0 and its step per plane pixel.
                const float sx0 = (X0 + lx0 + fx0 * (lx1 - lx0) - half) * inv_s;
                const float sy0 = (Y + ly0 + fx0 * (ly1 - ly0) - half) * inv_s;
                const float dsx = (s + dfx * (lx1 - lx0)) * inv_s;
                const float dsy = dfx * (ly1 - ly0) * inv_s;
                // Clamped ahead so that the steps stay inside 32 bits.
                int32_t SX = static_cast<int32_t>(std::clamp(
                    sx0 * 65536.0f, -1048576.0f, static_cast<float>(max_x) + 1048576.0f));
                int32_t SY = static_cast<int32_t>(std::clamp(
                    sy0 * 65536.0f, -1048576.0f, static_cast<float>(max_y) + 1048576.0f));
                const int32_t DX = static_cast<int32_t>(std::clamp(dsx, -16.0f, 16.0f) * 65536.0f);
                const int32_t DY = static_cast<int32_t>(std::clamp(dsy, -16.0f, 16.0f) * 65536.0f);
                uint8_t *out = dst + static_cast<ptrdiff_t>(py) * dst_stride;
                for (int px = px0; px < px_end; ++px, SX += DX, SY += DY) {
                    const int32_t cx = std::clamp<int32_t>(SX, 0, max_x);
                    const int32_t cy = std::clamp<int32_t>(SY, 0, max_y);
                    const int x0 = static_cast<int>(cx >> 16), y0 = static_cast<int>(cy >> 16);
                    const int ax = static_cast<int>((cx >> 8) & 255);
                    const int ay = static_cast<int>((cy >> 8) & 255);
                    const ptrdiff_t dx1 = x0 + 1 < src_w ? src_ch : 0;
                    const ptrdiff_t dy1 = y0 + 1 < src_h ? row : 0;
                    const uint8_t *p = src + y0 * row + static_cast<ptrdiff_t>(x0) * src_ch;
                    for (int c = 0; c < N; ++c) {
                        const int t = p[c] * (256 - ax) + p[c + dx1] * ax;
                        const int u = p[c + dy1] * (256 - ax) + p[c + dy1 + dx1] * ax;
                        out[px * dst_step + c] =
                            static_cast<uint8_t>((t * (256 - ay) + u * ay + 32768) >> 16);
                    }
                }
            }
        }
    }
}

void warp_plane(const beautifier *b, rect r, const uint8_t *src, int src_ch, int n_ch, int src_w,
                int src_h, uint8_t *dst, int dst_stride, int dst_step, int sub, bool toned,
                bool warped)
{
    if (toned) {
        for (int y = 0; y < src_h; ++y) {
            uint8_t *out = dst + static_cast<ptrdiff_t>(y) * dst_stride;
            const uint8_t *in = src + static_cast<ptrdiff_t>(y) * src_w * src_ch;
            if (dst_step == src_ch && n_ch == src_ch) {
                std::memcpy(out, in, static_cast<size_t>(src_w) * src_ch);
                continue;
            }
            for (int x = 0; x < src_w; ++x)
                for (int c = 0; c < n_ch; ++c)
                    out[x * dst_step + c] = in[x * src_ch + c];
        }
    }
    if (!warped)
        return;
    if (n_ch == 1)
        warp_cells<1>(b, r, src, src_ch, src_w, src_h, dst, dst_stride, dst_step, sub);
    else if (n_ch == 2)
        warp_cells<2>(b, r, src, src_ch, src_w, src_h, dst, dst_stride, dst_step, sub);
    else
        warp_cells<4>(b, r, src, src_ch, src_w, src_h, dst, dst_stride, dst_step, sub);
}

} // namespace gcb
