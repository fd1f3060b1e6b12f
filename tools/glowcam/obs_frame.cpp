/*
 * Converts pictures to and from the pixel layouts the engine is fed with, and holds the table of
 * formats behind --format. obs_frame_init lays out one block for the planes, the two "from"
 * functions fill it, and after the engine has changed it in place the two "to" functions read it
 * back. The way back needs the same original picture that went in, since it supplies size, layout,
 * alpha or colour that the frame lacks. YUV pictures pass through planar 4:2:0 except where luma
 * alone or 4:4:4 can be copied straight across. An unknown format converts nothing.
 */
#include "obs_frame.h"

#include <cctype>
#include <cstring>

#include <libyuv.h>
#include <media-io/video-io.h>

#include "host_frame.h"

// Names must be lower case, because obs_format_find lowers only the text it is given. The array
// size is fixed by obs_format_count, so a new row needs that count raised, and a removed one needs
// it lowered or a null name would be left for the lookup to read.
const obs_format_row obs_format_table[obs_format_count] = {
    {"i420", VIDEO_FORMAT_I420, "planar 4:2:0, handed over in place"},
    {"nv12", VIDEO_FORMAT_NV12, "luma and interleaved 4:2:0 chroma, in place"},
    {"yvyu", VIDEO_FORMAT_YVYU, "packed 4:2:2 Y V Y U, converted to 4:2:0 and back"},
    {"yuy2", VIDEO_FORMAT_YUY2, "packed 4:2:2 Y U Y V, converted to 4:2:0 and back"},
    {"uyvy", VIDEO_FORMAT_UYVY, "packed 4:2:2 U Y V Y, converted to 4:2:0 and back"},
    {"rgba", VIDEO_FORMAT_RGBA, "bytes R G B A, in place"},
    {"bgra", VIDEO_FORMAT_BGRA, "bytes B G R A, in place"},
    {"bgrx", VIDEO_FORMAT_BGRX, "bytes B G R X, converted to 4:2:0 and back"},
    {"y800", VIDEO_FORMAT_Y800, "luma only, in place (colour kept from the input)"},
    {"i444", VIDEO_FORMAT_I444, "planar 4:4:4, converted to 4:2:0 and back"},
};

// Only whole names match: "NV12" finds nv12, while "i42" stops at the missing fourth character and
// "i4200" has one left over. The walk cannot pass the end of the given name, because its
// terminator differs from any remaining character of the row.
const obs_format_row *obs_format_find(const char *name)
{
    for (const obs_format_row &row : obs_format_table) {
        size_t i = 0;
        // The cast matters because tolower is undefined for negative char values other than EOF.
        while (row.name[i] && std::tolower((unsigned char)name[i]) == row.name[i])
            ++i;
        if (!row.name[i] && !name[i])
            return &row;
    }
    return nullptr;
}

const obs_format_row *obs_format_of_value(int32_t value)
{
    for (const obs_format_row &row : obs_format_table)
        if (row.value == value)
            return &row;
    return nullptr;
}

// Can be called again on the same frame, as run_video does for each picture: size, pointers and
// contents are all set anew. Pointers taken from planes before the call must not be used
// afterwards.
void obs_frame_init(obs_frame *frame, int32_t format, uint32_t width, uint32_t height)
{
    // The planes one after the other, rows as the host-frame helper lays
    // them out. The face SDK finds the chroma of an I420 or NV12 frame
    // right after the luma rows, at half the luma line size (NV12: at the
    // luma line size): an odd width gets one byte of padding per luma row,
    // so that such frames are handed over in place.
    uint32_t sizes[3] = {}; // line size of each plane
    uint32_t rows[3] = {};
    // The loop stops at the first plane the format does not have, leaving the sizes after it at
    // zero.
    for (int i = 0; i < 3; ++i)
        if (!host_frame_plane_shape(format, width, height, i, &sizes[i], &rows[i]))
            break;
    // A width of 641 gives 642 bytes per luma row, twice the 321 chroma samples of a row. Even
    // widths stay as they are.
    if (format == VIDEO_FORMAT_I420 || format == VIDEO_FORMAT_NV12)
        sizes[0] = 2 * ((width + 1) / 2);
    size_t total = 0;
    for (int i = 0; i < 3; ++i)
        total += size_t(sizes[i]) * rows[i];
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // This may move the block, so the plane pointers are worked out only after it. They point into
    // this vector, which means that a copied obs_frame would still point into the memory of its
    // source.
    frame->memory.assign(total, 0);
    std::memset(frame->planes, 0, sizeof frame->planes);
    std::memset(frame->line_sizes, 0, sizeof frame->line_sizes);
    size_t offset = 0;
    // A 4x2 I420 frame has 8 luma bytes and two chroma planes of 2 bytes, so the planes start at
    // 0, 8 and 10 and the block is 12 bytes long. A line size of zero ends the list; later
    // pointers stay null.
    for (int i = 0; i < 3 && sizes[i]; ++i) {
        frame->planes[i] = frame->memory.data() + offset;
        frame->line_sizes[i] = sizes[i];
        offset += size_t(sizes[i]) * rows[i];
    }
}

// Swaps the two chroma bytes of every 4-byte group of a packed 4:2:2 plane,
// turning YUY2 into YVYU and back.
static void swap_packed_chroma(const uint8_t *src, int src_stride, uint8_t *dst, int dst_stride,
                               uint32_t width, uint32_t height)
{
    // In each group bytes 0 and 2, the luma, stay, while bytes 1 and 3 change places: Y U Y V
    // becomes Y V Y U. Doing it twice restores the original, so one table serves both directions.
    static const uint8_t shuffle[16] = {0, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13};
    // A 4-byte group covers two pixels, so the width passed is half, rounded up: 641 pixels make
    // 321 groups.
    libyuv::ARGBShuffle(src, src_stride, dst, dst_stride, shuffle, int((width + 1) / 2),
                        int(height));
}

// libyuv names its RGB formats by the little-endian word, so its ARGB is B G R A in memory and its
// ABGR is R G B A. That is why BGRA is a plain copy here and RGBA goes through ARGBToABGR.
void obs_frame_from_rgb(const rgb_picture &picture, int32_t format, obs_frame *frame)
{
    const int w = int(picture.width), h = int(picture.height);
    const uint8_t *src = picture.argb.data();
    const int ss = 4 * w;
    obs_frame_init(frame, format, picture.width, picture.height);
    uint8_t **p = frame->planes;
    const int l0 = int(frame->line_sizes[0]), l1 = int(frame->line_sizes[1]),
              l2 = int(frame->line_sizes[2]);
    switch (format) {
    case VIDEO_FORMAT_I420:
        libyuv::ARGBToI420(src, ss, p[0], l0, p[1], l1, p[2], l2, w, h);
        break;
    case VIDEO_FORMAT_NV12:
        libyuv::ARGBToNV12(src, ss, p[0], l0, p[1], l1, w, h);
        break;
    case VIDEO_FORMAT_YVYU:
        libyuv::ARGBToYUY2(src, ss, p[0], l0, w, h);
        // The swap runs in place on the YUY2 data just written.
        swap_packed_chroma(p[0], l0, p[0], l0, picture.width, picture.height);
        break;
    case VIDEO_FORMAT_YUY2:
        libyuv::ARGBToYUY2(src, ss, p[0], l0, w, h);
        break;
    case VIDEO_FORMAT_UYVY:
        libyuv::ARGBToUYVY(src, ss, p[0], l0, w, h);
        break;
    case VIDEO_FORMAT_RGBA:
        libyuv::ARGBToABGR(src, ss, p[0], l0, w, h);
        break;
    case VIDEO_FORMAT_BGRA:
    case VIDEO_FORMAT_BGRX:
        libyuv::ARGBCopy(src, ss, p[0], l0, w, h);
        break;
    case VIDEO_FORMAT_Y800:
        libyuv::ARGBToI400(src, ss, p[0], l0, w, h);
        break;
    case VIDEO_FORMAT_I444:
        libyuv::ARGBToI444(src, ss, p[0], l0, p[1], l1, p[2], l2, w, h);
        break;
    default:
        break;
    }
}

// The original must have the frame's size, because its pixels are read with the frame's width and
// height for the alpha, and for Y800 also for the colour.
void obs_frame_to_rgb(const obs_frame &frame, const rgb_picture &before, rgb_picture *after)
{
    const int w = int(frame.width), h = int(frame.height);
    after->width = frame.width;
    after->height = frame.height;
    after->has_alpha = before.has_alpha;
    after->argb.assign(size_t(w) * h * 4, 0);
    uint8_t *dst = after->argb.data();
    const int ds = 4 * w;
    uint8_t *const *p = frame.planes;
    const int l0 = int(frame.line_sizes[0]), l1 = int(frame.line_sizes[1]),
              l2 = int(frame.line_sizes[2]);
    switch (frame.format) {
    case VIDEO_FORMAT_I420:
        libyuv::I420ToARGB(p[0], l0, p[1], l1, p[2], l2, dst, ds, w, h);
        break;
    case VIDEO_FORMAT_NV12:
        libyuv::NV12ToARGB(p[0], l0, p[1], l1, dst, ds, w, h);
        break;
    case VIDEO_FORMAT_YVYU: {
        // The frame is const, so the swap to YUY2 goes into a copy instead of the frame's own
        // memory.
        std::vector<uint8_t> yuy2(size_t(l0) * h);
        swap_packed_chroma(p[0], l0, yuy2.data(), l0, frame.width, frame.height);
        libyuv::YUY2ToARGB(yuy2.data(), l0, dst, ds, w, h);
        break;
    }
    case VIDEO_FORMAT_YUY2:
        libyuv::YUY2ToARGB(p[0], l0, dst, ds, w, h);
        break;
    case VIDEO_FORMAT_UYVY:
        libyuv::UYVYToARGB(p[0], l0, dst, ds, w, h);
        break;
    case VIDEO_FORMAT_RGBA:
        libyuv::ABGRToARGB(p[0], l0, dst, ds, w, h);
        break;
    case VIDEO_FORMAT_BGRA:
    case VIDEO_FORMAT_BGRX:
        libyuv::ARGBCopy(p[0], l0, dst, ds, w, h);
        break;
    case VIDEO_FORMAT_Y800: {
        // New luma with the colour of the picture as it was.
        std::vector<uint8_t> yuv(size_t(w) * h * 3);
        // Three full-size planes share the buffer: for 4x2 pixels, Y is at 0, U at 8 and V at 16.
        uint8_t *y = yuv.data(), *u = y + size_t(w) * h, *v = u + size_t(w) * h;
        // Only U and V of this conversion are used; the luma below comes from the frame. At 4:4:4
        // the original colour is not thinned out on the way.
        libyuv::ARGBToI444(before.argb.data(), ds, y, w, u, w, v, w, w, h);
        libyuv::I444ToARGB(p[0], l0, u, w, v, w, dst, ds, w, h);
        break;
    }
    case VIDEO_FORMAT_I444:
        libyuv::I444ToARGB(p[0], l0, p[1], l1, p[2], l2, dst, ds, w, h);
        break;
    default:
        break;
    }
    // The frame formats either carry no alpha or may have rewritten it.
    libyuv::ARGBCopyAlpha(before.argb.data(), ds, dst, ds, w, h);
}

// The picture as planar 4:2:0 (itself when it already is).
static const yuv_picture &as_i420(const yuv_picture &src, yuv_picture *tmp)
{
    // Here tmp stays untouched and the result is the source itself. In the other cases it refers
    // to tmp, so a caller has to keep both alive while using it.
    if (src.layout == YUV_420)
        return src;
    const int w = int(src.width), h = int(src.height);
    yuv_picture_init(tmp, src.width, src.height, YUV_420);
    // The chroma line sizes differ: for 4:4:4 the source's is the full width, while that of the
    // 4:2:0 target is half.
    const int cs = int(yuv_chroma_width(src)), ts = int(yuv_chroma_width(*tmp));
    switch (src.layout) {
    case YUV_422:
        libyuv::I422ToI420(yuv_plane_y(src), w, yuv_plane_u(src), cs, yuv_plane_v(src), cs,
                           yuv_plane_y(*tmp), w, yuv_plane_u(*tmp), ts, yuv_plane_v(*tmp), ts, w,
                           h);
        break;
    case YUV_444:
        libyuv::I444ToI420(yuv_plane_y(src), w, yuv_plane_u(src), cs, yuv_plane_v(src), cs,
                           yuv_plane_y(*tmp), w, yuv_plane_u(*tmp), ts, yuv_plane_v(*tmp), ts, w,
                           h);
        break;
    default: // mono: neutral colour
        std::memcpy(yuv_plane_y(*tmp), yuv_plane_y(src), size_t(w) * h);
        // One call fills both chroma planes, which relies on V following U directly. For 4x2
        // pixels that is 2 * 2 * 1 = 4 bytes of 128, the value for no colour.
        std::memset(yuv_plane_u(*tmp), 128, 2 * size_t(ts) * yuv_chroma_height(*tmp));
        break;
    }
    return *tmp;
}

// Two cases skip the detour through 4:2:0: Y800 needs no chroma at all, and I444 from a 4:4:4
// picture keeps its full colour resolution. The rest loses colour detail if the picture had more
// than 4:2:0.
void obs_frame_from_yuv(const yuv_picture &picture, int32_t format, obs_frame *frame)
{
    const int w = int(picture.width), h = int(picture.height);
    obs_frame_init(frame, format, picture.width, picture.height);
    uint8_t **p = frame->planes;
    const int l0 = int(frame->line_sizes[0]), l1 = int(frame->line_sizes[1]),
              l2 = int(frame->line_sizes[2]);
    if (format == VIDEO_FORMAT_Y800) {
        libyuv::CopyPlane(yuv_plane_y(picture), w, p[0], l0, w, h);
        return;
    }
    if (format == VIDEO_FORMAT_I444 && picture.layout == YUV_444) {
        libyuv::I444Copy(yuv_plane_y(picture), w, yuv_plane_u(picture), w, yuv_plane_v(picture), w,
                         p[0], l0, p[1], l1, p[2], l2, w, h);
        return;
    }
    yuv_picture tmp;
    // The reference may point at tmp, so tmp has to live until the end of the function.
    const yuv_picture &s = as_i420(picture, &tmp);
    const uint8_t *y = yuv_plane_y(s), *u = yuv_plane_u(s), *v = yuv_plane_v(s);
    const int cs = int(yuv_chroma_width(s));
    switch (format) {
    case VIDEO_FORMAT_I420:
        libyuv::I420Copy(y, w, u, cs, v, cs, p[0], l0, p[1], l1, p[2], l2, w, h);
        break;
    case VIDEO_FORMAT_NV12:
        libyuv::I420ToNV12(y, w, u, cs, v, cs, p[0], l0, p[1], l1, w, h);
        break;
    case VIDEO_FORMAT_YVYU: // YUY2 with the chroma planes exchanged
        libyuv::I420ToYUY2(y, w, v, cs, u, cs, p[0], l0, w, h);
        break;
    case VIDEO_FORMAT_YUY2:
        libyuv::I420ToYUY2(y, w, u, cs, v, cs, p[0], l0, w, h);
        break;
    case VIDEO_FORMAT_UYVY:
        libyuv::I420ToUYVY(y, w, u, cs, v, cs, p[0], l0, w, h);
        break;
    case VIDEO_FORMAT_RGBA:
        libyuv::I420ToABGR(y, w, u, cs, v, cs, p[0], l0, w, h);
        break;
    case VIDEO_FORMAT_BGRA:
    case VIDEO_FORMAT_BGRX:
        libyuv::I420ToARGB(y, w, u, cs, v, cs, p[0], l0, w, h);
        break;
    // Reached only for pictures that are not 4:4:4 themselves, so the chroma is scaled up here.
    case VIDEO_FORMAT_I444:
        libyuv::I420ToI444(y, w, u, cs, v, cs, p[0], l0, p[1], l1, p[2], l2, w, h);
        break;
    default:
        break;
    }
}

// The output starts as a copy of the original, which gives it the layout and size, and then has
// its planes overwritten. obs_frame_from_yuv must have made the frame from a picture of that same
// size.
void obs_frame_to_yuv(const obs_frame &frame, const yuv_picture &before, yuv_picture *after)
{
    const int w = int(frame.width), h = int(frame.height);
    *after = before;
    uint8_t *const *p = frame.planes;
    const int l0 = int(frame.line_sizes[0]), l1 = int(frame.line_sizes[1]),
              l2 = int(frame.line_sizes[2]);
    // Only the luma is replaced; the chroma copied from the original stays, so colour changes do
    // not come through this format.
    if (frame.format == VIDEO_FORMAT_Y800) {
        libyuv::CopyPlane(p[0], l0, yuv_plane_y(*after), w, w, h);
        return;
    }
    if (frame.format == VIDEO_FORMAT_I444 && before.layout == YUV_444) {
        libyuv::I444Copy(p[0], l0, p[1], l1, p[2], l2, yuv_plane_y(*after), w, yuv_plane_u(*after),
                         w, yuv_plane_v(*after), w, w, h);
        return;
    }
    // Every remaining format is first brought to 4:2:0 here, and the second switch then spreads it
    // to the layout of the original.
    yuv_picture s;
    yuv_picture_init(&s, frame.width, frame.height, YUV_420);
    uint8_t *y = yuv_plane_y(s), *u = yuv_plane_u(s), *v = yuv_plane_v(s);
    const int cs = int(yuv_chroma_width(s));
    switch (frame.format) {
    case VIDEO_FORMAT_I420:
        libyuv::I420Copy(p[0], l0, p[1], l1, p[2], l2, y, w, u, cs, v, cs, w, h);
        break;
    case VIDEO_FORMAT_NV12:
        libyuv::NV12ToI420(p[0], l0, p[1], l1, y, w, u, cs, v, cs, w, h);
        break;
    case VIDEO_FORMAT_YVYU:
        // The chroma outputs are exchanged, because in YVYU the byte that YUY2 uses for U holds V.
        libyuv::YUY2ToI420(p[0], l0, y, w, v, cs, u, cs, w, h);
        break;
    case VIDEO_FORMAT_YUY2:
        libyuv::YUY2ToI420(p[0], l0, y, w, u, cs, v, cs, w, h);
        break;
    case VIDEO_FORMAT_UYVY:
        libyuv::UYVYToI420(p[0], l0, y, w, u, cs, v, cs, w, h);
        break;
    case VIDEO_FORMAT_RGBA:
        libyuv::ABGRToI420(p[0], l0, y, w, u, cs, v, cs, w, h);
        break;
    case VIDEO_FORMAT_BGRA:
    case VIDEO_FORMAT_BGRX:
        libyuv::ARGBToI420(p[0], l0, y, w, u, cs, v, cs, w, h);
        break;
    case VIDEO_FORMAT_I444:
        libyuv::I444ToI420(p[0], l0, p[1], l1, p[2], l2, y, w, u, cs, v, cs, w, h);
        break;
    default:
        break;
    }
    const int as = int(yuv_chroma_width(*after));
    switch (before.layout) {
    case YUV_420:
        // Size and layout are the same on both sides, so the buffers can trade places without a
        // copy. The pointers y, u and v now lead into the output and are not used again.
        after->data.swap(s.data);
        break;
    case YUV_422:
        libyuv::I420ToI422(y, w, u, cs, v, cs, yuv_plane_y(*after), w, yuv_plane_u(*after), as,
                           yuv_plane_v(*after), as, w, h);
        break;
    case YUV_444:
        libyuv::I420ToI444(y, w, u, cs, v, cs, yuv_plane_y(*after), w, yuv_plane_u(*after), as,
                           yuv_plane_v(*after), as, w, h);
        break;
    // A mono picture has no place for chroma, so whatever the frame held of it is dropped.
    case YUV_MONO:
        std::memcpy(yuv_plane_y(*after), y, size_t(w) * h);
        break;
    }
}

// 4:4:4 is converted directly; other layouts go through 4:2:0, so a 4:2:2 picture shows slightly
// coarser colour than it has.
void yuv_to_rgb(const yuv_picture &picture, rgb_picture *rgb)
{
    const int w = int(picture.width), h = int(picture.height);
    rgb->width = picture.width;
    rgb->height = picture.height;
    rgb->has_alpha = false;
    rgb->argb.assign(size_t(w) * h * 4, 0);
    if (picture.layout == YUV_444) {
        libyuv::I444ToARGB(yuv_plane_y(picture), w, yuv_plane_u(picture), w, yuv_plane_v(picture),
                           w, rgb->argb.data(), 4 * w, w, h);
        return;
    }
    yuv_picture tmp;
    const yuv_picture &s = as_i420(picture, &tmp);
    const int cs = int(yuv_chroma_width(s));
    libyuv::I420ToARGB(yuv_plane_y(s), w, yuv_plane_u(s), cs, yuv_plane_v(s), cs, rgb->argb.data(),
                       4 * w, w, h);
}
