/* Where the face-effects SDK finds the planes of an image it is handed as
 * one address and a stride: the 4:2:0 layouts of the boundary. The engine
 * hands a frame over in place only when its planes lie exactly so, and
 * lays out its scratch blocks so; the open backend reads them so. */
#ifndef GLOWCAM_SDK_IMAGE_LAYOUT_H
#define GLOWCAM_SDK_IMAGE_LAYOUT_H

#include <stdint.h>

/* Chroma samples of a row or column of `luma` samples: (luma + 1) / 2. */
static inline uint64_t sdk_chroma_size(uint64_t luma)
{
    return (luma + 1) / 2;
}

/* ST_PIXEL_FORMAT_I420: luma rows of `stride` bytes; the U plane right
 * after the `height` luma rows, then the V plane right after U's rows;
 * both chroma planes (stride + 1) / 2 bytes a row. */
static inline uint64_t sdk_i420_chroma_stride(uint64_t stride)
{
    return (stride + 1) / 2;
}
static inline uint64_t sdk_i420_u_offset(uint64_t stride, uint64_t height)
{
    return stride * height;
}
static inline uint64_t sdk_i420_v_offset(uint64_t stride, uint64_t height)
{
    return stride * height + sdk_i420_chroma_stride(stride) * sdk_chroma_size(height);
}

/* ST_PIXEL_FORMAT_NV12: the interleaved U/V rows right after the luma
 * rows, `stride` bytes a row like the luma. */
static inline uint64_t sdk_nv12_uv_offset(uint64_t stride, uint64_t height)
{
    return stride * height;
}

#endif
