// Tone edits on a face's region: skin smoothing, whitening, de-highlight and
// reddening through a feathered skin mask, and the small local tone edits
// (bright eyes, dark circles, nasolabial folds, white teeth, apple cheeks).
//
// The mask and the smoothing coefficients live on a coarse grid (one cell per
// `scale` x `scale` pixels); the full-resolution pass interpolates them.
//
// Smoothing methods (BEAUTIFY_SMOOTH_MODE):
//   0: guided filter, the image guiding itself, computed on the coarse grid
//      and applied at full resolution as a per-pixel linear map, with the
//      tone curve (as a line through each cell's range) and the mask folded
//      into it. Flat skin goes towards its local mean; strong edges keep
//      their slope. Fastest.
//   1: bilateral filter, separable, at full resolution with range weights
//      from a table. Keeps finer edges inside the skin; slower.
#include <algorithm>
#include <cmath>

#include "beautify_internal.h"

namespace face_beautify
{

namespace
{

constexpr int low_side = 512; // the coarse grid is at most low_side x low_side

// The edits are defined on the colour model's samples; a region in full
// range (a colour region's luma and chroma) takes them scaled to its own.
float region_luma_scale(const region_planes &rp)
{
    return rp.full_range ? full_luma_scale : 1.0f;
}
float region_chroma_scale(const region_planes &rp)
{
    return rp.full_range ? full_chroma_scale : 1.0f;
}
// The level the lifts head for: the top of the model's luma samples.
float region_luma_top(const region_planes &rp)
{
    return rp.full_range ? full_luma_scale * static_cast<float>(255 - model_black) : 255.0f;
}
const uint8_t *region_tone_lut(const beautifier *b, const region_planes &rp)
{
    return rp.full_range ? b->tone_lut_full : b->tone_lut;
}

struct grid {
    int w, h, scale;
    float offset; // full-res coordinate of cell 0's centre, relative to the region
};

float clampf(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

uint8_t round_byte(float v)
{
    if (v <= 0.0f)
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<uint8_t>(v + 0.5f);
}

// Separable box filter of radius r, src -> dst (may be the same), tmp of
// w*h, acc of w. Edges repeat the border value.
void box_filter(const float *src, float *dst, float *tmp, float *acc, int w, int h, int r)
{
    const float inv = 1.0f / static_cast<float>(2 * r + 1);
    for (int y = 0; y < h; ++y) {
        const float *s = src + y * w;
        float *t = tmp + y * w;
        float sum = 0.0f;
        for (int k = -r; k <= r; ++k)
            sum += s[std::clamp(k, 0, w - 1)];
        for (int x = 0; x < w; ++x) {
            t[x] = sum * inv;
            sum += s[std::min(x + r + 1, w - 1)] - s[std::max(x - r, 0)];
        }
    }
    // Vertical pass a row at a time: the running sums of all columns.
    std::fill(acc, acc + w, 0.0f);
    for (int k = -r; k <= r; ++k) {
        const float *t = tmp + std::clamp(k, 0, h - 1) * w;
        for (int x = 0; x < w; ++x)
            acc[x] += t[x];
    }
    for (int y = 0; y < h; ++y) {
        float *d = dst + y * w;
        const float *in = tmp + std::min(y + r + 1, h - 1) * w;
        const float *out = tmp + std::max(y - r, 0) * w;
        for (int x = 0; x < w; ++x) {
            d[x] = acc[x] * inv;
            acc[x] += in[x] - out[x];
        }
    }
}

// Even-odd scanline fill of a polygon (region coordinates) into the grid.
void fill_polygon(float *m, const grid &g, const vec2 *poly, int n, float value)
{
    float xs[64];
    for (int j = 0; j < g.h; ++j) {
        const float y = g.offset + static_cast<float>(j * g.scale);
        int k = 0;
        for (int i = 0; i < n && k < 64; ++i) {
            const vec2 a = poly[i], b = poly[(i + 1) % n];
            if ((a.y <= y && b.y > y) || (b.y <= y && a.y > y))
                xs[k++] = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
        }
        std::sort(xs, xs + k);
        for (int i = 0; i + 1 < k; i += 2) {
            const int c0 = std::max(
                0, static_cast<int>(std::ceil((xs[i] - g.offset) / static_cast<float>(g.scale))));
            const int c1 = std::min(
                g.w - 1,
                static_cast<int>(std::floor((xs[i + 1] - g.offset) / static_cast<float>(g.scale))));
            for (int c = c0; c <= c1; ++c)
                m[j * g.w + c] = value;
        }
    }
}

// Clears an ellipse (region coordinates) in the grid.
void clear_ellipse(float *m, const grid &g, vec2 c, vec2 axis, float a, float b)
{
    const float r = std::max(a, b);
    const int j0 =
        std::max(0, static_cast<int>((c.y - r - g.offset) / static_cast<float>(g.scale)));
    const int j1 =
        std::min(g.h - 1, static_cast<int>((c.y + r - g.offset) / static_cast<float>(g.scale)) + 1);
    const int i0 =
        std::max(0, static_cast<int>((c.x - r - g.offset) / static_cast<float>(g.scale)));
    const int i1 =
        std::min(g.w - 1, static_cast<int>((c.x + r - g.offset) / static_cast<float>(g.scale)) + 1);
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const float dx = g.offset + static_cast<float>(i * g.scale) - c.x;
            const float dy = g.offset + static_cast<float>(j * g.scale) - c.y;
            const float u = (dx * axis.x + dy * axis.y) / a;
            const float v = (-dx * axis.y + dy * axis.x) / b;
            if (u * u + v * v <= 1.0f)
                m[j * g.w + i] = 0.0f;
        }
}

vec2 local(vec2 p, const region_planes &rp)
{
    return {p.x - static_cast<float>(rp.x0), p.y - static_cast<float>(rp.y0)};
}

// Records that luma rows [y0, y1) may change in columns [x0, x1).
void mark_touched(const region_planes &rp, int y0, int y1, int x0, int x1)
{
    if (!rp.touched)
        return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, rp.w);
    if (x1 <= x0)
        return;
    for (int y = std::max(y0, 0); y < std::min(y1, rp.h); ++y) {
        span &s = rp.touched[y];
        s.lo = std::min(s.lo, x0);
        s.hi = std::max(s.hi, x1);
    }
}

// The same for chroma rows [cy0, cy1) and columns [cx0, cx1).
void mark_touched_chroma(const region_planes &rp, int cy0, int cy1, int cx0, int cx1)
{
    mark_touched(rp, cy0 * rp.sub, cy1 * rp.sub, cx0 * rp.sub, cx1 * rp.sub);
}

// Skin: the jaw line and the forehead below the hairline, without eyes,
// brows and mouth. The outline is drawn a third of a feather inside the face, so
// that the feathered edge fades out near the outline instead of spilling
// past it into hair, ears and background.
void build_mask(beautifier *b, const face_frame &f, const region_planes &rp, const grid &g)
{
    float *m = b->low_mask.data();
    std::fill(m, m + g.w * g.h, 0.0f);
    const float feather = std::max(1.0f, 0.04f * f.face_width);
    vec2 poly[GC_JAW_LAST + 1 + 5];
    int n = 0;
    for (int i = GC_JAW_FIRST; i <= GC_JAW_LAST; ++i)
        poly[n++] = f.p[i];
    for (int i = 4; i >= 0; --i)
        poly[n++] = f.skin_top[i];
    vec2 centre{0, 0};
    for (int i = 0; i < n; ++i)
        centre = {centre.x + poly[i].x / static_cast<float>(n),
                  centre.y + poly[i].y / static_cast<float>(n)};
    for (int i = 0; i < n; ++i) {
        const vec2 d{centre.x - poly[i].x, centre.y - poly[i].y};
        const float l = std::sqrt(d.x * d.x + d.y * d.y);
        const float inset = std::min(0.35f * feather, 0.5f * l);
        if (l > 0)
            poly[i] = {poly[i].x + d.x * inset / l, poly[i].y + d.y * inset / l};
        poly[i] = local(poly[i], rp);
    }
    fill_polygon(m, g, poly, n, 1.0f);

    // The holes reach past the features by most of the feathering's reach;
    // a brow's by all of it across, as the thin arc of its points leaves
    // its hairs on either side.
    const float pad = 1.6f * feather, brow_pad = 2.5f * feather;
    auto hole = [&](int first, int last, int corner_a, int corner_b, float grow_a, float grow_b,
                    float pad_b) {
        vec2 c{0, 0};
        for (int i = first; i <= last; ++i)
            c = {c.x + f.p[i].x, c.y + f.p[i].y};
        c = {c.x / static_cast<float>(last - first + 1),
             c.y / static_cast<float>(last - first + 1)};
        const vec2 d{f.p[corner_b].x - f.p[corner_a].x, f.p[corner_b].y - f.p[corner_a].y};
        const float l = std::sqrt(d.x * d.x + d.y * d.y);
        vec2 axis = l > 1e-3f ? vec2{d.x / l, d.y / l} : f.ux;
        // Half extent along the axis and across it.
        float ea = 0.0f, eb = 0.0f;
        for (int i = first; i <= last; ++i) {
            const float dx = f.p[i].x - c.x, dy = f.p[i].y - c.y;
            ea = std::max(ea, std::fabs(dx * axis.x + dy * axis.y));
            eb = std::max(eb, std::fabs(-dx * axis.y + dy * axis.x));
        }
        clear_ellipse(m, g, local(c, rp), axis, ea * grow_a + pad, eb * grow_b + pad_b);
    };
    hole(GC_RIGHT_EYE_FIRST, GC_RIGHT_EYE_LAST, 36, 39, 1.1f, 1.3f, pad);
    hole(GC_LEFT_EYE_FIRST, GC_LEFT_EYE_LAST, 42, 45, 1.1f, 1.3f, pad);
    hole(GC_RIGHT_BROW_FIRST, GC_RIGHT_BROW_LAST, 17, 21, 1.0f, 1.0f, brow_pad);
    hole(GC_LEFT_BROW_FIRST, GC_LEFT_BROW_LAST, 22, 26, 1.0f, 1.0f, brow_pad);
    hole(GC_MOUTH_OUTER_FIRST, GC_MOUTH_OUTER_LAST, 48, 54, 1.05f, 1.2f, pad);

    const int r = std::max(1, static_cast<int>(feather / static_cast<float>(g.scale) + 0.5f));
    float *tmp = b->low_tmp.data();
    box_filter(m, m, tmp, b->row_acc.data(), g.w, g.h, r);
    box_filter(m, m, tmp, b->row_acc.data(), g.w, g.h, r);
}

// Cell means of the region luma; acc: w column sums.
void downsample(const uint8_t *y, int w, int h, const grid &g, float *out, int32_t *__restrict acc)
{
    const int s = g.scale;
    for (int j = 0; j < g.h; ++j) {
        const int y0 = j * s, y1 = std::min(y0 + s, h);
        std::fill(acc, acc + w, 0);
        for (int yy = y0; yy < y1; ++yy) {
            const uint8_t *__restrict row = y + yy * w;
            for (int x = 0; x < w; ++x)
                acc[x] += row[x];
        }
        for (int i = 0; i < g.w; ++i) {
            const int x0 = i * s, x1 = std::min(x0 + s, w);
            int sum = 0;
            for (int xx = x0; xx < x1; ++xx)
                sum += acc[xx];
            out[j * g.w + i] = static_cast<float>(sum) / static_cast<float>((x1 - x0) * (y1 - y0));
        }
    }
}

void guided_coefficients(beautifier *b, const grid &g, int r, float eps)
{
    const int n = g.w * g.h;
    float *I = b->low_i.data(), *II = b->low_ii.data(), *A = b->low_a.data(), *B = b->low_b.data(),
          *T = b->low_tmp.data(), *acc = b->row_acc.data();
    for (int i = 0; i < n; ++i)
        II[i] = I[i] * I[i];
    box_filter(I, A, T, acc, g.w, g.h, r);
    box_filter(II, II, T, acc, g.w, g.h, r);
    for (int i = 0; i < n; ++i) {
        const float mean = A[i];
        const float var = std::max(0.0f, II[i] - mean * mean);
        const float a = var / (var + eps);
        A[i] = a;
        B[i] = mean * (1.0f - a);
    }
    box_filter(A, A, T, acc, g.w, g.h, r);
    box_filter(B, B, T, acc, g.w, g.h, r);
}

// Separable bilateral filter over the region's luma, taps `step` apart.
void bilateral(beautifier *b, const uint8_t *src, int w, int h, int radius, float sigma_r)
{
    float range[256];
    for (int d = 0; d < 256; ++d)
        range[d] = std::exp(-0.5f * static_cast<float>(d * d) / (sigma_r * sigma_r));
    const int step = std::max(1, radius / 4);
    const int taps = radius / step;
    float space[64];
    const float sigma_s = 0.5f * static_cast<float>(radius);
    for (int k = 0; k <= taps && k < 64; ++k) {
        const float d = static_cast<float>(k * step);
        space[k] = std::exp(-0.5f * d * d / (sigma_s * sigma_s));
    }
    auto pass = [&](auto *in, float *out, int n_lines, int n_along, int line_step, int along_step) {
        for (int l = 0; l < n_lines; ++l) {
            const auto *s = in + l * line_step;
            float *o = out + l * line_step;
            for (int x = 0; x < n_along; ++x) {
                const float c = static_cast<float>(s[x * along_step]);
                float acc = c, wsum = 1.0f;
                for (int k = 1; k <= taps && k < 64; ++k) {
                    const int xa = std::max(0, x - k * step),
                              xb = std::min(n_along - 1, x + k * step);
                    const float va = static_cast<float>(s[xa * along_step]);
                    const float vb = static_cast<float>(s[xb * along_step]);
                    const float wa =
                        space[k] * range[std::min(255, static_cast<int>(std::fabs(va - c) + 0.5f))];
                    const float wb =
                        space[k] * range[std::min(255, static_cast<int>(std::fabs(vb - c) + 0.5f))];
                    acc += wa * va + wb * vb;
                    wsum += wa + wb;
                }
                o[x * along_step] = acc / wsum;
            }
        }
    };
    float *t = b->smooth_a.data(), *o = b->smooth_b.data();
    pass(src, t, h, w, w, 1);
    pass(static_cast<const float *>(t), o, w, h, 1, w);
}

float ellipse_weight(const tone_op &t, float x, float y)
{
    const float dx = x - t.centre.x, dy = y - t.centre.y;
    const float u = (dx * t.axis.x + dy * t.axis.y) / t.a;
    const float v = (-dx * t.axis.y + dy * t.axis.x) / t.b;
    const float d = std::sqrt(u * u + v * v);
    if (d >= 1.5f)
        return 0.0f;
    if (d <= 0.7f)
        return 1.0f;
    const float k = (1.5f - d) / 0.8f;
    return k * k * (3.0f - 2.0f * k);
}

void apply_tone_op(const tone_op &t_img, const region_planes &rp, float ref)
{
    const float top = region_luma_top(rp);
    const float cs = region_chroma_scale(rp);
    tone_op t = t_img;
    t.centre = local(t.centre, rp);
    const float r = 1.5f * std::max(t.a, t.b);
    const int x0 = std::max(0, static_cast<int>(t.centre.x - r));
    const int x1 = std::min(rp.w - 1, static_cast<int>(t.centre.x + r) + 1);
    const int y0 = std::max(0, static_cast<int>(t.centre.y - r));
    const int y1 = std::min(rp.h - 1, static_cast<int>(t.centre.y + r) + 1);
    mark_touched(rp, y0, y1 + 1, x0, x1 + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float w =
                ellipse_weight(t, static_cast<float>(x), static_cast<float>(y)) * t.amount;
            if (w <= 0.0f)
                continue;
            uint8_t &p = rp.y[y * rp.w + x];
            const float v = static_cast<float>(p);
            float o = v;
            switch (t.kind) {
            case TONE_LIFT:
                o = v + w * 0.22f * (top - v);
                break;
            case TONE_FILL:
                o = v + w * 0.85f * std::max(0.0f, ref - v);
                break;
            case TONE_TEETH:
                o = v + w * 0.3f * (top - v);
                break;
            case TONE_BLUSH:
                o = v + w * 0.05f * (top - v);
                break;
            }
            p = round_byte(o);
        }
    if (!rp.u || (t.kind != TONE_TEETH && t.kind != TONE_BLUSH))
        return;
    const float s = static_cast<float>(rp.sub);
    const float half = 0.5f * (s - 1.0f);
    mark_touched_chroma(rp, y0 / rp.sub, y1 / rp.sub + 1, x0 / rp.sub, x1 / rp.sub + 1);
    for (int cy = std::max(0, y0 / rp.sub); cy <= std::min(rp.ch - 1, y1 / rp.sub); ++cy)
        for (int cx = std::max(0, x0 / rp.sub); cx <= std::min(rp.cw - 1, x1 / rp.sub); ++cx) {
            const float w = ellipse_weight(t, static_cast<float>(cx) * s + half,
                                           static_cast<float>(cy) * s + half) *
                            t.amount;
            if (w <= 0.0f)
                continue;
            uint8_t &u = rp.u[cy * rp.cw + cx];
            uint8_t &v = rp.v[cy * rp.cw + cx];
            if (t.kind == TONE_TEETH) {
                const float k = 1.0f - 0.75f * w;
                u = round_byte(128.0f + (static_cast<float>(u) - 128.0f) * k);
                v = round_byte(128.0f + (static_cast<float>(v) - 128.0f) * k);
            } else {
                u = round_byte(static_cast<float>(u) - 3.0f * cs * w);
                v = round_byte(static_cast<float>(v) + 10.0f * cs * w);
            }
        }
}

} // namespace

// Grid row interpolation for plane row coordinate yy (region pixels).
static void grid_row(const grid &g, float yy, int *j0, int *j1, float *fv)
{
    const float v =
        clampf((yy - g.offset) / static_cast<float>(g.scale), 0.0f, static_cast<float>(g.h - 1));
    *j0 = std::min(static_cast<int>(v), g.h - 1);
    *j1 = std::min(*j0 + 1, g.h - 1);
    *fv = v - static_cast<float>(*j0);
}

// Interpolates grid rows j0, j1 into `out` for the grid columns [c0, c1).
static void lerp_span(const float *__restrict a, const float *__restrict c, float fv,
                      float *__restrict out, int c0, int c1)
{
    for (int i = c0; i < c1; ++i)
        out[i] = a[i] + fv * (c[i] - a[i]);
}

// Interpolates grid rows j0, j1 into `out`; returns the range of grid
// columns holding a non-zero value (lo > hi when none).
static void lerp_rows(const float *m, const grid &g, int j0, int j1, float fv, float *out, int *lo,
                      int *hi)
{
    lerp_span(m + j0 * g.w, m + j1 * g.w, fv, out, 0, g.w);
    int l = 0, h = g.w - 1;
    while (l < g.w && !(out[l] > 0.0f))
        ++l;
    while (h >= l && !(out[h] > 0.0f))
        --h;
    *lo = l;
    *hi = l < g.w ? h : -1;
}

// Expands grid row r (g.w values) to plane columns, for the grid cells
// [c_begin, c_end): a plane with S columns per cell, whose column x sits at
// grid coordinate (x - (S - 1) / 2) / S. Linear between cell centres, flat
// beyond the first and the last.
template <int S> static inline void expand_cell(float l, float c, float n, float *__restrict o)
{
    constexpr float inv = 1.0f / (2.0f * S);
    for (int k = 0; k < S / 2; ++k)
        o[k] = l + static_cast<float>(2 * k + S + 1) * inv * (c - l);
    for (int k = S / 2; k < S; ++k)
        o[k] = c + static_cast<float>(2 * k - S + 1) * inv * (n - c);
}

template <int S>
static void expand_cells(const float *__restrict r, int gw, int c_begin, int c_end,
                         float *__restrict out)
{
    // The first and the last grid column repeat their value outwards; the
    // cells between read both neighbours directly.
    const int a = std::max(c_begin, 1), z = std::min(c_end, gw - 1);
    if (c_begin < a && c_begin < c_end)
        expand_cell<S>(r[0], r[0], r[gw > 1 ? 1 : 0], out);
    for (int i = a; i < z; ++i)
        expand_cell<S>(r[i - 1], r[i], r[i + 1], out + i * S);
    for (int i = std::max(z, a); i < c_end; ++i)
        expand_cell<S>(r[i > 0 ? i - 1 : 0], r[i], r[i + 1 < gw ? i + 1 : gw - 1], out + i * S);
}

static void expand_row(const float *r, int gw, int cells_per_scale, int c_begin, int c_end,
                       float *out)
{
    switch (cells_per_scale) {
    case 1:
        expand_cells<1>(r, gw, c_begin, c_end, out);
        break;
    case 2:
        expand_cells<2>(r, gw, c_begin, c_end, out);
        break;
    case 4:
        expand_cells<4>(r, gw, c_begin, c_end, out);
        break;
    default:
        expand_cells<8>(r, gw, c_begin, c_end, out);
        break;
    }
}

bool skin_has_tone_edits(const beautifier *b, int ntones)
{
    return ntones > 0 || b->value[P_SMOOTH] > 0.0f || b->tone_active || b->value[P_REDDEN] > 0.0f;
}

// Cells of 2, 4 or 8 pixels (so that half-resolution chroma has whole cells
// too), a hundredth of the face or less, and never more than low_side cells
// a side.
static grid choose_grid(const face_frame &f, const region_planes &rp)
{
    grid g;
    g.scale = f.face_width < 150.0f ? 2 : (f.face_width < 400.0f ? 4 : 8);
    while (
        ((rp.w + g.scale - 1) / g.scale > low_side || (rp.h + g.scale - 1) / g.scale > low_side) &&
        g.scale < 64)
        g.scale *= 2;
    g.w = (rp.w + g.scale - 1) / g.scale;
    g.h = (rp.h + g.scale - 1) / g.scale;
    g.offset = 0.5f * static_cast<float>(g.scale - 1);
    return g;
}

// Reference skin luma for the fill edits: the mean of the cells well inside
// the mask.
static float reference_skin_luma(const beautifier *b, const grid &g)
{
    const float *M = b->low_mask.data(), *I = b->low_i.data();
    double acc = 0.0;
    int cnt = 0;
    for (int i = 0; i < g.w * g.h; ++i)
        if (M[i] > 0.95f) {
            acc += I[i];
            ++cnt;
        }
    return cnt ? static_cast<float>(acc / cnt) : 0.0f;
}

// The smoothing's own data: the bilateral result at full resolution, or the
// guided filter's coefficients on the grid. The guided filter's smoothed
// luma is q = (1 + A) I + B; the tone curve is taken as a straight line
// through each cell's range of q (the secant over the cell's smoothed mean
// +- tone_span), and the mask m as it stands at the cell, so that a pixel's
// whole edit is one linear map, I + A' I + B', with
// A' = m (k (1 + A) - 1), B' = m (k B + d) for the curve's line k q + d.
constexpr float tone_span = 12.0f;

static float curve_at(const uint8_t *lut, float q)
{
    const float c = clampf(q, 0.0f, 255.0f);
    const int i = std::min(254, static_cast<int>(c));
    return static_cast<float>(lut[i]) + (c - static_cast<float>(i)) * (lut[i + 1] - lut[i]);
}

static void fold_tone_and_mask(beautifier *b, const grid &g, const uint8_t *lut)
{
    float *A = b->low_a.data(), *B = b->low_b.data();
    const float *I = b->low_i.data(), *M = b->low_mask.data();
    const bool tone = b->tone_active;
    for (int i = 0; i < g.w * g.h; ++i) {
        float k = 1.0f, d = 0.0f;
        if (tone) {
            const float q = (1.0f + A[i]) * I[i] + B[i];
            const float lo = clampf(q - tone_span, 0.0f, 255.0f);
            const float hi = clampf(q + tone_span, 0.0f, 255.0f);
            k = hi > lo ? (curve_at(lut, hi) - curve_at(lut, lo)) / (hi - lo) : 1.0f;
            d = curve_at(lut, q) - k * q;
        }
        const float a = k * (1.0f + A[i]) - 1.0f, c = k * B[i] + d;
        A[i] = M[i] * a;
        B[i] = M[i] * c;
    }
}

static void prepare_smoothing(beautifier *b, const face_frame &f, const region_planes &rp,
                              const grid &g)
{
    const float smooth = b->value[P_SMOOTH];
    const float radius_full = std::max(2.0f, 0.03f * f.face_width);
    if (b->value[P_SMOOTH_MODE] >= 0.5f) {
        bilateral(b, rp.y, rp.w, rp.h, static_cast<int>(1.4f * radius_full + 0.5f),
                  (12.0f + 18.0f * smooth) * region_luma_scale(rp));
        return;
    }
    const int r = std::max(1, static_cast<int>(radius_full / static_cast<float>(g.scale) + 0.5f));
    const float sigma = (10.0f + 12.0f * smooth) * region_luma_scale(rp);
    guided_coefficients(b, g, r, sigma * sigma);
    float *A = b->low_a.data(), *B = b->low_b.data();
    for (int i = 0; i < g.w * g.h; ++i) {
        A[i] = smooth * (A[i] - 1.0f);
        B[i] = smooth * B[i];
    }
    fold_tone_and_mask(b, g, region_tone_lut(b, rp));
}

// The mask of one plane row: the grid columns [c_begin, c_end) it covers
// (one either side of the non-zero ones), false when the row is outside the
// mask; expanded to the row's pixels into full_m when asked.
struct mask_row {
    int j0, j1; // grid rows above and below
    float fv;   // between them
    int c_begin, c_end;
};

static bool expand_mask_row(beautifier *b, const grid &g, float y, int plane_cells, bool expand,
                            mask_row *out)
{
    int lo, hi;
    grid_row(g, y, &out->j0, &out->j1, &out->fv);
    lerp_rows(b->low_mask.data(), g, out->j0, out->j1, out->fv, b->row_m.data(), &lo, &hi);
    if (lo > hi)
        return false;
    out->c_begin = std::max(0, lo - 1);
    out->c_end = std::min(g.w, hi + 2);
    if (expand)
        expand_row(b->row_m.data(), g.w, plane_cells, out->c_begin, out->c_end, b->full_m.data());
    return true;
}

// Guided smoothing, with the tone curve and the mask folded in, on one luma
// row: o = I + A' I + B'.
static void guided_luma_row(beautifier *b, const grid &g, const mask_row &m, uint8_t *row,
                            int x_begin, int x_end)
{
    const float *A = b->low_a.data(), *B = b->low_b.data();
    float *ra = b->row_a.data(), *rb = b->row_b.data();
    float *__restrict fa = b->full_a.data(), *__restrict fb = b->full_b.data();
    // expand_row reads one grid column either side of the span.
    const int l0 = std::max(0, m.c_begin - 1), l1 = std::min(g.w, m.c_end + 1);
    lerp_span(A + m.j0 * g.w, A + m.j1 * g.w, m.fv, ra, l0, l1);
    lerp_span(B + m.j0 * g.w, B + m.j1 * g.w, m.fv, rb, l0, l1);
    expand_row(ra, g.w, g.scale, m.c_begin, m.c_end, fa);
    expand_row(rb, g.w, g.scale, m.c_begin, m.c_end, fb);
    for (int x = x_begin; x < x_end; ++x) {
        const float I = static_cast<float>(row[x]);
        const float o = I + fa[x] * I + fb[x] + 0.5f;
        row[x] = static_cast<uint8_t>(clampf(o, 0.0f, 255.0f));
    }
}

// Bilateral smoothing (bil: its result for this row), then the tone curve.
static void bilateral_luma_row(const beautifier *b, const uint8_t *lut, const float *bil,
                               uint8_t *row, int x_begin, int x_end)
{
    const float smooth = b->value[P_SMOOTH];
    const float *fm = b->full_m.data();
    for (int x = x_begin; x < x_end; ++x) {
        const float I = static_cast<float>(row[x]);
        const float o = lut[static_cast<int>(
            clampf(I + smooth * (static_cast<float>(bil[x]) - I), 0.0f, 255.0f) + 0.5f)];
        row[x] = static_cast<uint8_t>(I + fm[x] * (o - I) + 0.5f);
    }
}

// The tone curve alone.
static void tone_luma_row(const beautifier *b, const uint8_t *lut, uint8_t *row, int x_begin,
                          int x_end)
{
    const float *fm = b->full_m.data();
    for (int x = x_begin; x < x_end; ++x) {
        const float I = static_cast<float>(row[x]);
        row[x] = static_cast<uint8_t>(I + fm[x] * (static_cast<float>(lut[row[x]]) - I) + 0.5f);
    }
}

// Smoothing, whitening and de-highlight on the region's luma, through the mask.
static void skin_luma(beautifier *b, const region_planes &rp, const grid &g)
{
    const float smooth = b->value[P_SMOOTH];
    const bool bilateral_mode = b->value[P_SMOOTH_MODE] >= 0.5f;
    if (smooth <= 0.0f && !b->tone_active)
        return;
    const bool guided = smooth > 0.0f && !bilateral_mode;
    const uint8_t *lut = region_tone_lut(b, rp);
    for (int y = 0; y < rp.h; ++y) {
        mask_row m;
        // The guided path has the mask in its coefficients.
        if (!expand_mask_row(b, g, static_cast<float>(y), g.scale, !guided, &m))
            continue;
        const int x_begin = m.c_begin * g.scale, x_end = std::min(rp.w, m.c_end * g.scale);
        mark_touched(rp, y, y + 1, x_begin, x_end);
        uint8_t *row = rp.y + y * rp.w;
        if (guided)
            guided_luma_row(b, g, m, row, x_begin, x_end);
        else if (smooth > 0.0f)
            bilateral_luma_row(b, lut, b->smooth_b.data() + y * rp.w, row, x_begin, x_end);
        else
            tone_luma_row(b, lut, row, x_begin, x_end);
    }
}

// Reddening: chroma towards red through the mask.
static void skin_redden(beautifier *b, const region_planes &rp, const grid &g)
{
    const float redden = b->value[P_REDDEN];
    if (redden <= 0.0f || !rp.u)
        return;
    const float s = static_cast<float>(rp.sub);
    const float half = 0.5f * (s - 1.0f);
    const float du = -5.0f * redden * region_chroma_scale(rp),
                dv = 14.0f * redden * region_chroma_scale(rp);
    const int cs = g.scale / rp.sub;
    const float *fm = b->full_m.data();
    for (int cy = 0; cy < rp.ch; ++cy) {
        mask_row m;
        if (!expand_mask_row(b, g, static_cast<float>(cy) * s + half, cs, true, &m))
            continue;
        uint8_t *u = rp.u + cy * rp.cw, *v = rp.v + cy * rp.cw;
        const int x_end = std::min(rp.cw, m.c_end * cs);
        mark_touched_chroma(rp, cy, cy + 1, m.c_begin * cs, x_end);
        for (int cx = m.c_begin * cs; cx < x_end; ++cx) {
            u[cx] = static_cast<uint8_t>(
                clampf(static_cast<float>(u[cx]) + du * fm[cx] + 0.5f, 0.0f, 255.0f));
            v[cx] = static_cast<uint8_t>(
                clampf(static_cast<float>(v[cx]) + dv * fm[cx] + 0.5f, 0.0f, 255.0f));
        }
    }
}

GLOWCAM_BEAUTIFY_HOT bool skin_tone_region(beautifier *b, const face_frame &f, region_planes rp,
                                           int ntones)
{
    if (!skin_has_tone_edits(b, ntones))
        return false;
    if (rp.touched)
        std::fill(rp.touched, rp.touched + rp.h, span{rp.w, 0});
    const grid g = choose_grid(f, rp);
    downsample(rp.y, rp.w, rp.h, g, b->low_i.data(), b->warp_sx.data());
    build_mask(b, f, rp, g);
    const float ref = ntones > 0 ? reference_skin_luma(b, g) : 0.0f;
    if (b->value[P_SMOOTH] > 0.0f)
        prepare_smoothing(b, f, rp, g);
    skin_luma(b, rp, g);
    skin_redden(b, rp, g);
    for (int i = 0; i < ntones; ++i)
        apply_tone_op(b->tones[i], rp, ref);
    return true;
}

} // namespace face_beautify
