// Smooth local warps. Every warp is a backward map with a compact support:
// the output at p is read from p + d(p), where d falls to zero at the warp's
// radius, so everything outside every radius stays as it was. The summed
// displacement is kept on a grid of 4 or 8 pixel cells and interpolated.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "beautify_internal.h"

namespace face_beautify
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
    const int warp_cell = r.width() >= warp_cell_large_from ? warp_cell_large : warp_cell_small;
    b->grid_cell = warp_cell;
    const int gw = r.width() / warp_cell + 2, gh = r.height() / warp_cell + 2;
    float *dx = b->grid_dx.data(), *dy = b->grid_dy.data();
    std::fill(dx, dx + gw * gh, 0.0f);
    std::fill(dy, dy + gw * gh, 0.0f);
    bool any = false;
    // Each warp adds its displacement over the nodes its radius covers.
    for (int k = 0; k < count; ++k) {
        const warp_op &o = ops[k];
        const float cx = (o.centre.x - static_cast<float>(r.x0)) / static_cast<float>(warp_cell);
        const float cy = (o.centre.y - static_cast<float>(r.y0)) / static_cast<float>(warp_cell);
        const float rad = o.radius / static_cast<float>(warp_cell);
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

// Source positions of one plane row, in 16.16 fixed point, for the cells
// [i0, i1) whose grid columns lx, ly hold the row's interpolated
// displacement (region pixels). PC plane pixels a cell; plane pixel k of a
// cell sits at fraction fk[k] between the cell's two grid columns.
template <int PC>
static void source_row(const float *__restrict lx, const float *__restrict ly, int i0, int i1,
                       int py, float inv_s, const float *fk, int32_t max_x, int32_t max_y,
                       int32_t *__restrict sx, int32_t *__restrict sy)
{
    const float k16 = 65536.0f * inv_s;
    const int32_t y16 = py * 65536;
    for (int i = i0; i < i1; ++i) {
        const float ax = lx[i], bx = lx[i + 1] - lx[i];
        const float ay = ly[i], by = ly[i + 1] - ly[i];
        for (int k = 0; k < PC; ++k) {
            const int px = i * PC + k;
            // Displacements stay within +-2048 pixels of the plane.
            const float dx = std::clamp((ax + fk[k] * bx) * k16, -134217728.0f, 134217728.0f);
            const float dy = std::clamp((ay + fk[k] * by) * k16, -134217728.0f, 134217728.0f);
            sx[px] = std::clamp<int32_t>(px * 65536 + static_cast<int32_t>(dx), 0, max_x);
            sy[px] = std::clamp<int32_t>(y16 + static_cast<int32_t>(dy), 0, max_y);
        }
    }
}

// Bilinear samples at the fixed-point source positions of plane pixels
// [x0, x1) of one row.
// Edge: some positions may sit on the last column or row, whose right or
// lower neighbour is the sample itself.
template <int N, bool Edge>
static void sample_row(const uint8_t *src, int src_ch, int src_stride, int src_w, int src_h,
                       const int32_t *__restrict sx, const int32_t *__restrict sy, int x0, int x1,
                       uint8_t *__restrict out, int dst_step)
{
    const ptrdiff_t row = src_stride;
    for (int px = x0; px < x1; ++px) {
        const int32_t cx = sx[px], cy = sy[px];
        const int xi = static_cast<int>(cx >> 16), yi = static_cast<int>(cy >> 16);
        const int ax = static_cast<int>((cx >> 8) & 255);
        const int ay = static_cast<int>((cy >> 8) & 255);
        const ptrdiff_t dx1 = !Edge || xi + 1 < src_w ? src_ch : 0;
        const ptrdiff_t dy1 = !Edge || yi + 1 < src_h ? row : 0;
        const uint8_t *p = src + yi * row + static_cast<ptrdiff_t>(xi) * src_ch;
        for (int c = 0; c < N; ++c) {
            const int t = p[c] * (256 - ax) + p[c + dx1] * ax;
            const int u = p[c + dy1] * (256 - ax) + p[c + dy1 + dx1] * ax;
            out[px * dst_step + c] = static_cast<uint8_t>((t * (256 - ay) + u * ay + 32768) >> 16);
        }
    }
}

// Samples of a run whose positions all have their right and lower
// neighbours inside the source, out_step bytes apart.
template <int N>
static void sample_inner(const region_write &w, int src_stride, const int32_t *sx,
                         const int32_t *sy, int x0, int x1, uint8_t *out, int out_step)
{
    // The one- and two-channel kernels read tight rows.
    const bool tight = src_stride == w.width * w.channels;
    if (N == 1 && tight && out_step == 1 && bilinear_gray_wide_available()) {
        bilinear_gray_wide(w.src, w.width, sx + x0, sy + x0, x1 - x0, out + x0);
        return;
    }
    if (N == 2 && tight && w.channels == 2 && out_step == 2 && bilinear_gray_wide_available()) {
        bilinear_pairs_wide(w.src, w.width, sx + x0, sy + x0, x1 - x0, out + 2 * x0);
        return;
    }
    if (N == 4 && w.channels == 4 && bilinear_gray_wide_available()) {
        bilinear_rgba_wide(w.src, src_stride, sx + x0, sy + x0, x1 - x0, out + 4 * x0, out_step);
        return;
    }
    sample_row<N, false>(w.src, w.channels, src_stride, w.width, w.height, sx, sy, x0, x1, out,
                         out_step);
}

// Calls run(ci, ce, x0, x1) for each run of live cells [ci, ce) in a grid
// row's flags lv, plane pixels [x0, x1).
template <int PC, class F> static void live_runs(const uint8_t *lv, int cells_x, int width, F &&run)
{
    for (int ci = 0; ci < cells_x;) {
        if (!lv[ci]) {
            ++ci;
            continue;
        }
        int ce = ci + 1;
        while (ce < cells_x && lv[ce])
            ++ce;
        run(ci, ce, ci * PC, std::min(ce * PC, width));
        ci = ce;
    }
}

// Resamples the live cells a plane row at a time: the row's displacement is
// interpolated between two grid rows, then linearly across each cell, for
// each run of live cells.
template <int N, int PC> static void warp_rows(const beautifier *b, rect r, const region_write &w)
{
    const int warp_cell = b->grid_cell;
    const int gw = r.width() / warp_cell + 2;
    const int cells_x = (r.width() + warp_cell - 1) / warp_cell;
    const float *gx = b->grid_dx.data(), *gy = b->grid_dy.data();
    const uint8_t *live = b->grid_live.data();
    const float s = static_cast<float>(w.sub);
    const float inv_s = 1.0f / s;
    const float half = 0.5f * (s - 1.0f);
    const float inv_cell = 1.0f / static_cast<float>(warp_cell);
    float fk[PC];
    for (int k = 0; k < PC; ++k)
        fk[k] = (static_cast<float>(k) * s + half) * inv_cell;
    const int32_t max_x = (w.width - 1) << 16, max_y = (w.height - 1) << 16;
    float *lx = b->warp_lx.data(), *ly = b->warp_ly.data();
    int32_t *sx = b->warp_sx.data(), *sy = b->warp_sy.data();
    const int src_stride = w.scratch ? w.src_stride : w.width * w.channels;
    const int tight = w.width * w.channels;
    const int out_step = w.scratch ? w.channels : w.dst_step;
    for (int py = 0; py < w.height; ++py) {
        const int cj = py / PC;
        const float fy = (static_cast<float>(py) * s + half) * inv_cell - static_cast<float>(cj);
        const float *gx0 = gx + cj * gw, *gx1 = gx0 + gw;
        const float *gy0 = gy + cj * gw, *gy1 = gy0 + gw;
        uint8_t *out = w.scratch ? w.scratch + static_cast<ptrdiff_t>(py) * tight
                                 : w.dst + static_cast<ptrdiff_t>(py) * w.dst_stride;
        live_runs<PC>(live + cj * gw, cells_x, w.width, [&](int ci, int ce, int x0, int x1) {
            for (int i = ci; i <= ce; ++i) {
                lx[i] = gx0[i] + fy * (gx1[i] - gx0[i]);
                ly[i] = gy0[i] + fy * (gy1[i] - gy0[i]);
            }
            source_row<PC>(lx, ly, ci, ce, py, inv_s, fk, max_x, max_y, sx, sy);
            int32_t mx = 0, my = 0;
            for (int px = x0; px < x1; ++px) {
                mx = std::max(mx, sx[px]);
                my = std::max(my, sy[px]);
            }
            if (mx < max_x && my < max_y)
                sample_inner<N>(w, src_stride, sx, sy, x0, x1, out, out_step);
            else
                sample_row<N, true>(w.src, w.channels, src_stride, w.width, w.height, sx, sy, x0,
                                    x1, out, out_step);
        });
    }
    if (!w.scratch)
        return;
    // Every source pixel is read: the samples into the plane.
    for (int py = 0; py < w.height; ++py) {
        const uint8_t *in = w.scratch + static_cast<ptrdiff_t>(py) * tight;
        uint8_t *out = w.dst + static_cast<ptrdiff_t>(py) * w.dst_stride;
        live_runs<PC>(live + (py / PC) * gw, cells_x, w.width, [&](int, int, int x0, int x1) {
            if (w.dst_step == w.channels) {
                std::memcpy(out + x0 * w.channels, in + x0 * w.channels,
                            static_cast<size_t>(x1 - x0) * w.channels);
                return;
            }
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < w.channels; ++c)
                    out[x * w.dst_step + c] = in[x * w.channels + c];
        });
    }
}

template <int N> static void warp_cells(const beautifier *b, rect r, const region_write &w)
{
    // Plane pixels a cell.
    const int pc = b->grid_cell / w.sub;
    if (pc == 2)
        warp_rows<N, 2>(b, r, w);
    else if (pc == 4)
        warp_rows<N, 4>(b, r, w);
    else
        warp_rows<N, 8>(b, r, w);
}

void write_region(const region_write &w)
{
    for (int y = 0; y < w.height; ++y) {
        uint8_t *out = w.dst + static_cast<ptrdiff_t>(y) * w.dst_stride;
        const uint8_t *in = w.src + static_cast<ptrdiff_t>(y) * w.width * w.channels;
        if (w.dst_step == w.channels) {
            std::memcpy(out, in, static_cast<size_t>(w.width) * w.channels);
            continue;
        }
        for (int x = 0; x < w.width; ++x)
            for (int c = 0; c < w.channels; ++c)
                out[x * w.dst_step + c] = in[x * w.channels + c];
    }
}

GLOWCAM_BEAUTIFY_HOT void warp_region(const beautifier *b, rect r, const region_write &w)
{
    if (w.channels == 1)
        warp_cells<1>(b, r, w);
    else if (w.channels == 2)
        warp_cells<2>(b, r, w);
    else
        warp_cells<4>(b, r, w);
}

} // namespace face_beautify
