/*
 * Checks an image description, then makes the upright grey plane in up to two steps, a conversion
 * and a half turn, each writing to its own scratch buffer. gray_frame_upright checks nothing
 * itself, so gray_frame_valid must have accepted the same arguments first.
 */
#include "gray_frame.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/rotate.h>

namespace
{

int32_t bytes_per_pixel(int32_t format)
{
    switch (format) {
    case GC_PIXEL_GRAY:
    case GC_PIXEL_I420:
    case GC_PIXEL_NV12:
        return 1;
    case GC_PIXEL_BGRA:
    case GC_PIXEL_RGBA:
        return 4;
    default:
        // Zero marks an unknown format, which gray_frame_valid turns down.
        return 0;
    }
}

uint8_t *grown(gray_buffer &buffer, size_t bytes)
{
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    return buffer.data();
}

} // namespace

bool gray_frame_valid(const uint8_t *image, int32_t format, int32_t width, int32_t height,
                      int32_t stride, int32_t rotation)
{
    const int32_t bpp = bytes_per_pixel(format);
    if (!image || bpp == 0 || (rotation != GC_ROTATE_0 && rotation != GC_ROTATE_180))
        return false;
    // Comes before the stride test, so that width * bpp cannot overflow: at most 16384 * 4 =
    // 65536.
    if (width <= 0 || height <= 0 || width > gc_max_side || height > gc_max_side)
        return false;
    return stride >= width * bpp;
}

gray_view gray_frame_upright(const uint8_t *image, int32_t format, int32_t width, int32_t height,
                             int32_t stride, int32_t rotation, gray_scratch *scratch)
{
    // I420 and NV12 begin with their luma plane, so the image serves as it is, with its own
    // stride.
    gray_view view{image, width, height, stride};
    if (format == GC_PIXEL_BGRA || format == GC_PIXEL_RGBA) {
        uint8_t *out = grown(scratch->converted, static_cast<size_t>(width) * height);
        // libyuv names packed formats by their 32-bit little-endian words:
        // bytes B,G,R,A are its "ARGB", bytes R,G,B,A its "ABGR".
        if (format == GC_PIXEL_BGRA)
            libyuv::ARGBToJ400(image, stride, out, width, width, height);
        else
            libyuv::ABGRToJ400(image, stride, out, width, width, height);
        view = gray_view{out, width, height, width};
    }
    if (rotation == GC_ROTATE_180) {
        // Needs a second buffer, as view.data may already be scratch->converted.
        uint8_t *out = grown(scratch->rotated, static_cast<size_t>(width) * height);
        libyuv::RotatePlane180(view.data, view.stride, out, width, width, height);
        view = gray_view{out, width, height, width};
    }
    return view;
}
