// The beautifier's four calls: create, set a parameter, process an image in
// place, destroy.
//
// Pixel format codes and layouts (stride = bytes from one luma or pixel row
// to the next):
//   0 gray   one plane, width bytes per row
//   1 I420   luma; then U at stride*height, V after it, both (stride+1)/2
//            per row, (width+1)/2 by (height+1)/2
//   2 NV12   luma; then interleaved U,V pairs at stride*height, stride per
//            row, (width+1)/2 pairs by (height+1)/2
//   4 BGRA, 6 RGBA  one plane, 4 bytes per pixel
// Only the pixels of each row are read and written, never the bytes after
// a row's end. Faces come from the human-action record in image memory
// coordinates, so upright and upside-down frames need no different handling.
#include <algorithm>
#include <cstring>
#include <new>

#include "beautify_internal.h"
#include "face_sdk.h"
#include "sdk_image_layout.h"

// The 4:2:0 layouts as the boundary fixes them (sdk_image_layout.h; the
// engine hands frames over and lays out its scratch blocks so): (w + 1) / 2
// by (h + 1) / 2 chroma samples; I420's planes (stride + 1) / 2 bytes a
// row, V right after U's rows.
static int chroma_size(int luma_size)
{
    return static_cast<int>(sdk_chroma_size(static_cast<uint64_t>(luma_size)));
}
static int i420_chroma_stride(int stride)
{
    return static_cast<int>(sdk_i420_chroma_stride(static_cast<uint64_t>(stride)));
}
// NV12 pairs in a row: an odd width's last pair only where the stride has room.
static int nv12_pairs(int w, int stride)
{
    return std::min(chroma_size(w), stride / 2);
}

#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace face_beautify;

namespace
{

bool format_known(int32_t f)
{
    return f == 0 || f == 1 || f == 2 || f == 4 || f == 6;
}

void copy_rows(const uint8_t *src, int src_stride, uint8_t *dst, int dst_stride, int row_bytes,
               int rows)
{
    for (int y = 0; y < rows; ++y)
        std::memmove(dst + static_cast<ptrdiff_t>(y) * dst_stride,
                     src + static_cast<ptrdiff_t>(y) * src_stride, row_bytes);
}

// Copies an input image to a distinct output image of the same layout.
void copy_image(const uint8_t *in, uint8_t *out, int32_t fmt, int w, int h, int stride)
{
    const ptrdiff_t luma = static_cast<ptrdiff_t>(stride) * h;
    if (fmt == 4 || fmt == 6) {
        copy_rows(in, stride, out, stride, 4 * w, h);
        return;
    }
    copy_rows(in, stride, out, stride, w, h);
    if (fmt == 1) {
        const int cs = i420_chroma_stride(stride);
        const ptrdiff_t cp = static_cast<ptrdiff_t>(cs) * chroma_size(h);
        copy_rows(in + luma, cs, out + luma, cs, chroma_size(w), chroma_size(h));
        copy_rows(in + luma + cp, cs, out + luma + cp, cs, chroma_size(w), chroma_size(h));
    } else if (fmt == 2) {
        copy_rows(in + luma, stride, out + luma, stride, 2 * nv12_pairs(w, stride), chroma_size(h));
    }
}

// Where a face's region lies in a planar or NV12 image: its luma, and its
// chroma (none for gray or an empty chroma span).
struct yuv_region {
    uint8_t *y;
    int stride;
    uint8_t *u, *v; // NV12: v = u + 1
    int c_stride, c_step;
    int cw, ch;
};

yuv_region locate_region(uint8_t *img, int32_t fmt, int w, int h, int stride, rect r)
{
    yuv_region at{};
    at.y = img + static_cast<ptrdiff_t>(r.y0) * stride + r.x0;
    at.stride = stride;
    const int cw_img = fmt == 2 ? nv12_pairs(w, stride) : chroma_size(w), ch_img = chroma_size(h);
    const int cx0 = r.x0 / 2, cy0 = r.y0 / 2;
    const int cw = std::max(0, std::min(cw_img, (r.x1 + 1) / 2) - cx0);
    const int ch = std::max(0, std::min(ch_img, (r.y1 + 1) / 2) - cy0);
    if (fmt == 0 || cw <= 0 || ch <= 0)
        return at;
    at.cw = cw;
    at.ch = ch;
    const ptrdiff_t luma = static_cast<ptrdiff_t>(stride) * h;
    if (fmt == 1) {
        at.c_stride = i420_chroma_stride(stride);
        at.c_step = 1;
        at.u = img + luma + static_cast<ptrdiff_t>(cy0) * at.c_stride + cx0;
        at.v = at.u + static_cast<ptrdiff_t>(at.c_stride) * ch_img;
    } else {
        at.c_stride = stride;
        at.c_step = 2;
        at.u = img + luma + static_cast<ptrdiff_t>(cy0) * at.c_stride + 2 * cx0;
        at.v = at.u + 1;
    }
    return at;
}

// The region's planes into the beautifier's region copies (NV12 chroma
// split into U and V).
void copy_region_in(beautifier *b, const yuv_region &at, int rw, int rh)
{
    copy_rows(at.y, at.stride, b->roi_y.data(), rw, rw, rh);
    if (!at.u)
        return;
    if (at.c_step == 1) {
        copy_rows(at.u, at.c_stride, b->roi_u.data(), at.cw, at.cw, at.ch);
        copy_rows(at.v, at.c_stride, b->roi_v.data(), at.cw, at.cw, at.ch);
        return;
    }
    const int cw = at.cw;
    for (int yy = 0; yy < at.ch; ++yy) {
        const uint8_t *__restrict s = at.u + static_cast<ptrdiff_t>(yy) * at.c_stride;
        uint8_t *__restrict du = b->roi_u.data() + yy * cw;
        uint8_t *__restrict dv = b->roi_v.data() + yy * cw;
        for (int xx = 0; xx < cw; ++xx) {
            du[xx] = s[2 * xx];
            dv[xx] = s[2 * xx + 1];
        }
    }
}

// The region copies back into the image: as they are where toned, through
// the displacement grid where warped.
void put_region_back(beautifier *b, const yuv_region &at, rect r, bool toned, bool warped)
{
    auto put = [&](const region_write &w) {
        if (toned)
            write_region(w);
        if (warped)
            warp_region(b, r, w);
    };
    put({b->roi_y.data(), 1, r.width(), r.height(), at.y, at.stride, 1, 1, nullptr, 0});
    if (!at.u)
        return;
    if (at.c_step == 1) {
        put({b->roi_u.data(), 1, at.cw, at.ch, at.u, at.c_stride, 1, 2, nullptr, 0});
        put({b->roi_v.data(), 1, at.cw, at.ch, at.v, at.c_stride, 1, 2, nullptr, 0});
        return;
    }
    // NV12: the pairs go back together, one pass for both channels.
    uint8_t *__restrict uv = b->orig_u.data();
    const uint8_t *__restrict su = b->roi_u.data();
    const uint8_t *__restrict sv = b->roi_v.data();
    const int n = at.cw * at.ch;
    for (int i = 0; i < n; ++i) {
        uv[2 * i] = su[i];
        uv[2 * i + 1] = sv[i];
    }
    put({uv, 2, at.cw, at.ch, at.u, at.c_stride, 2, 2, nullptr, 0});
}

void process_face_yuv(beautifier *b, const face_frame &f, uint8_t *img, int32_t fmt, int w, int h,
                      int stride)
{
    face_ops ops;
    const rect r = face_region(b, f, w, h, &ops);
    if (r.empty())
        return;
    const yuv_region at = locate_region(img, fmt, w, h, stride, r);
    copy_region_in(b, at, r.width(), r.height());
    const region_planes rp{b->roi_y.data(),
                           at.u ? b->roi_u.data() : nullptr,
                           at.u ? b->roi_v.data() : nullptr,
                           r.width(),
                           r.height(),
                           at.cw,
                           at.ch,
                           2,
                           r.x0,
                           r.y0,
                           nullptr,
                           false};
    const bool toned = skin_tone_region(b, f, rp, ops.tones);
    const bool warped = warp_grid_build(b, b->warps, ops.warps, r);
    if (toned || warped)
        put_region_back(b, at, r, toned, warped);
}

// The colour formats: the tone edits on the region in YUV and their changes
// back onto the pixels they touched, in place; then the warps resample the
// toned region where their cells move, through a scratch copy of those
// cells alone.
void process_face_rgba(beautifier *b, const face_frame &f, uint8_t *img, int ri, int bi, int w,
                       int h, int stride)
{
    face_ops ops;
    const rect r = face_region(b, f, w, h, &ops);
    if (r.empty())
        return;
    const int rw = r.width(), rh = r.height();
    uint8_t *org = img + static_cast<ptrdiff_t>(r.y0) * stride + 4 * r.x0;
    if (skin_has_tone_edits(b, ops.tones)) {
        // The tone edits work on the region in YUV 4:2:0, as for the planar
        // formats: the chroma edits are smooth fields, and a quarter of the
        // chroma samples is a quarter of their work.
        const region_yuv yuv{b->roi_y.data(),
                             b->roi_u.data(),
                             b->roi_v.data(),
                             b->orig_y.data(),
                             b->orig_u.data(),
                             b->orig_v.data(),
                             rw,
                             rh,
                             (rw + 1) / 2,
                             (rh + 1) / 2};
        rgba_to_yuv420(org, stride, ri, bi, yuv);
        span *touched = b->touched.data();
        region_planes rp{yuv.y, yuv.u, yuv.v, rw, rh, yuv.cw, yuv.ch, 2, r.x0, r.y0, touched, true};
        if (skin_tone_region(b, f, rp, ops.tones))
            yuv420_changes_to_rgba(yuv, touched, ri, bi, org, stride);
    }
    if (warp_grid_build(b, b->warps, ops.warps, r))
        warp_region(b, r, {org, 4, rw, rh, org, stride, 4, 1, b->roi_rgba.data(), stride});
}

int process(beautifier *b, uint8_t *img, int32_t fmt, int w, int h, int stride,
            const gc_human_action *rec)
{
    if (!reserve_buffers(b, w, h, fmt))
        return -3;
    if (fmt == 4 || fmt == 6) {
        const int ri = fmt == 4 ? 2 : 0, bi = fmt == 4 ? 0 : 2;
        adjust_whole_rgba(b, plane{img, stride, w, h, 4}, ri, bi);
    } else {
        const plane y{img, stride, w, h, 1};
        plane u{nullptr, 0, 0, 0, 1}, v{nullptr, 0, 0, 0, 1};
        const ptrdiff_t luma = static_cast<ptrdiff_t>(stride) * h;
        if (fmt == 1) {
            const int cs = i420_chroma_stride(stride), cw = chroma_size(w), ch = chroma_size(h);
            u = plane{img + luma, cs, cw, ch, 1};
            v = plane{img + luma + static_cast<ptrdiff_t>(cs) * ch, cs, cw, ch, 1};
        } else if (fmt == 2) {
            u = plane{img + luma, stride, nv12_pairs(w, stride), chroma_size(h), 2};
        }
        adjust_whole_yuv(b, y, u, v);
    }
    if (!rec || !face_has_local_effects(b))
        return 0;
    const int faces = std::min<int>(std::max<int32_t>(rec->face_count, 0), GC_FACE_MAX);
    for (int i = 0; i < faces; ++i) {
        face_frame f;
        if (!face_frame_from_record(rec->faces[i], &f))
            continue;
        if (fmt == 4 || fmt == 6)
            process_face_rgba(b, f, img, fmt == 4 ? 2 : 0, fmt == 4 ? 0 : 2, w, h, stride);
        else
            process_face_yuv(b, f, img, fmt, w, h, stride);
    }
    return 0;
}

} // namespace

namespace face_beautify
{

bool reserve_buffers(beautifier *b, int width, int height, int32_t format)
{
    const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t grid =
        static_cast<size_t>(width / warp_cell_small + 3) * (height / warp_cell_small + 3);
    const size_t low = std::min<size_t>(area, 512 * 512);
    const size_t side = static_cast<size_t>(std::max(width, height)) + 1;
    const bool colour = format == ST_PIXEL_FORMAT_BGRA || format == ST_PIXEL_FORMAT_RGBA;
    try {
        // The warp's wide sampler reads a few bytes past a region copy.
        b->roi_y.grow(area + copy_slack);
        b->roi_u.grow((colour ? area : area / 4 + side) + copy_slack);
        b->roi_v.grow((colour ? area : area / 4 + side) + copy_slack);
        b->orig_u.grow((colour ? area : area / 2 + 2 * side) + copy_slack);
        if (colour) {
            b->touched.grow(static_cast<size_t>(height));
            b->orig_y.grow(area);
            b->orig_v.grow(area);
            b->roi_rgba.grow(4 * area + copy_slack);
        }
        if (b->value[P_SMOOTH] > 0.0f && b->value[P_SMOOTH_MODE] >= 0.5f) {
            b->smooth_a.grow(area);
            b->smooth_b.grow(area);
        }
        for (auto *v : {&b->low_i, &b->low_ii, &b->low_a, &b->low_b, &b->low_mask, &b->low_tmp})
            v->grow(low);
        for (auto *v : {&b->row_a, &b->row_b, &b->row_m, &b->row_acc})
            v->grow(side);
        for (auto *v : {&b->full_a, &b->full_b, &b->full_m, &b->full_t})
            v->grow(side + 64);
        b->grid_dx.grow(grid);
        b->grid_dy.grow(grid);
        b->grid_live.grow(grid);
        b->warp_lx.grow(side / warp_cell_small + 3);
        b->warp_ly.grow(side / warp_cell_small + 3);
        b->warp_sx.grow(side + 2 * warp_cell_large);
        b->warp_sy.grow(side + 2 * warp_cell_large);
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace face_beautify

EXPORT st_result_t st_mobile_beautify_create(st_handle_t *handle)
{
    if (!handle)
        return -1;
    *handle = nullptr;
    if (!gl_context_is_current())
        return -2;
    beautifier *b = new (std::nothrow) beautifier{};
    if (!b)
        return -3;
    params_reset(b);
    *handle = b;
    return 0;
}

EXPORT st_result_t st_mobile_beautify_setparam(st_handle_t handle, int32_t param, float value)
{
    if (!handle)
        return -1;
    const int slot = param_slot_of_id(param);
    if (slot < 0)
        return -4;
    auto *b = static_cast<beautifier *>(handle);
    b->value[slot] = param_effective(slot, value);
    params_rebuild_tables(b);
    return 0;
}

EXPORT st_result_t st_mobile_beautify_process_buffer(st_handle_t handle, const uint8_t *image_in,
                                                     int32_t pixel_format_in, int32_t width,
                                                     int32_t height, int32_t stride, int32_t rotate,
                                                     const st_mobile_human_action_t *human_action,
                                                     uint8_t *image_out, int32_t pixel_format_out,
                                                     st_mobile_human_action_t *human_action_out)
{
    if (!handle || !image_in || !image_out)
        return -1;
    if (!format_known(pixel_format_in) || pixel_format_out != pixel_format_in)
        return -5;
    const int bpp = pixel_format_in == 4 || pixel_format_in == 6 ? 4 : 1;
    if (width <= 0 || height <= 0 || width > (1 << 15) || height > (1 << 15) ||
        stride < bpp * width || rotate < 0 || rotate > 3)
        return -6;
    const gc_human_action *rec = nullptr;
    if (human_action) {
        rec = reinterpret_cast<const gc_human_action *>(human_action->opaque);
        if (rec->magic != GC_RECORD_MAGIC || rec->width != width || rec->height != height)
            rec = nullptr;
    }
    try {
        if (image_out != image_in)
            copy_image(image_in, image_out, pixel_format_in, width, height, stride);
        const int rc = process(static_cast<beautifier *>(handle), image_out, pixel_format_in, width,
                               height, stride, rec);
        if (human_action_out && human_action && human_action_out != human_action)
            std::memcpy(human_action_out, human_action, sizeof *human_action_out);
        return rc;
    } catch (...) {
        return -3;
    }
}

EXPORT void st_mobile_beautify_destroy(st_handle_t handle)
{
    delete static_cast<beautifier *>(handle);
}
