// Host frames in every libobs format, and the bounded wait for the engine.
#include "host_frame.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <libyuv.h>

#include "frame_layout.h"

// Builds test frames in packed memory, in libobs memory or between guard pages, fills them with
// converted or pseudo-random pixels and hands them to an engine. Each of the three builders takes
// the plane shapes from the format's layout and then sets planes and line_sizes. Filling,
// converting, copying out and submitting work from those fields, so a builder must have succeeded
// first. The destructor releases the libobs and guarded memory, after which the plane pointers no
// longer hold.
host_frame::~host_frame()
{
    if (libobs_frame.data[0])
        video_frame_free(&libobs_frame);
    for (guarded_buffer &b : guarded)
        guarded_buffer_free(&b);
}

// Computes in 64 bits and refuses a result that does not fit in 32. The outputs are written only
// on success.
bool host_frame_plane_shape(int32_t format, uint32_t width, uint32_t height, int plane,
                            uint32_t *row_bytes, uint32_t *rows)
{
    const frame_format_layout *layout = frame_format_layout_of(format);
    if (!layout || plane < 0 || plane >= layout->plane_count)
        return false;
    const uint64_t bytes = frame_plane_row_bytes(layout->planes[plane], width);
    const uint64_t count = frame_plane_rows(layout->planes[plane], height);
    if (bytes > UINT32_MAX || count > UINT32_MAX)
        return false;
    *row_bytes = uint32_t(bytes);
    *rows = uint32_t(count);
    return true;
}

// The frame's format, size and plane shapes; false when it has none.
static bool describe(host_frame *f, int32_t format, uint32_t width, uint32_t height)
{
    const frame_format_layout *layout = frame_format_layout_of(format);
    if (!layout)
        return false;
    f->format = format;
    f->width = width;
    f->height = height;
    f->plane_count = layout->plane_count;
    // A plane that fails leaves the fields set so far in place, so after false the frame's
    // description is incomplete.
    for (int p = 0; p < f->plane_count; ++p)
        if (!host_frame_plane_shape(format, width, height, p, &f->row_bytes[p], &f->rows[p]))
            return false;
    return true;
}

// Puts all planes in one block, one after another, with the padding added to every line. A plane
// of two 4-byte rows with padding 2 has a line size of 6, so the next plane starts at offset 12.
bool host_frame_packed(host_frame *f, int32_t format, uint32_t width, uint32_t height,
                       uint32_t padding)
{
    if (!describe(f, format, width, height))
        return false;
    uint64_t total = 0;
    for (int p = 0; p < f->plane_count; ++p) {
        const uint64_t line = uint64_t(f->row_bytes[p]) + padding;
        if (line > UINT32_MAX)
            return false;
        f->line_sizes[p] = uint32_t(line);
        total += line * f->rows[p];
    }
    // The pointers are taken in a second pass because the block must have its final size first.
    // Growing it later could move it and leave them dangling.
    f->packed_memory.assign(size_t(total), 0);
    size_t offset = 0;
    for (int p = 0; p < f->plane_count; ++p) {
        f->planes[p] = f->packed_memory.data() + offset;
        offset += size_t(f->line_sizes[p]) * f->rows[p];
    }
    return true;
}

bool host_frame_libobs(host_frame *f, int32_t format, uint32_t width, uint32_t height)
{
    if (!describe(f, format, width, height))
        return false;
    video_frame_init(&f->libobs_frame, video_format(format), width, height);
    for (int p = 0; p < f->plane_count; ++p) {
        // libobs chooses the line sizes here, and they may exceed the row bytes. The loop below
        // clears only the row bytes and leaves the rest of each line as allocated.
        f->planes[p] = f->libobs_frame.data[p];
        f->line_sizes[p] = f->libobs_frame.linesize[p];
        for (uint32_t r = 0; r < f->rows[p]; ++r)
            std::memset(f->planes[p] + size_t(r) * f->line_sizes[p], 0, f->row_bytes[p]);
    }
    return true;
}

// Gives each plane its own guarded buffer, so running past one plane faults instead of landing in
// the next. The caller's line sizes are taken as given and may be shorter than a row.
bool host_frame_guarded(host_frame *f, int32_t format, uint32_t width, uint32_t height,
                        const uint32_t *line_sizes)
{
    if (!describe(f, format, width, height))
        return false;
    for (int p = 0; p < f->plane_count; ++p) {
        f->line_sizes[p] = line_sizes[p];
        const uint64_t size = uint64_t(line_sizes[p]) * f->rows[p];
        // The size comparison matters where size_t has 32 bits. Planes allocated before a failure
        // stay in f->guarded for the destructor to free.
        if (size > SIZE_MAX || !guarded_buffer_alloc(size_t(size), &f->guarded[p]))
            return false;
        std::memset(f->guarded[p].data, 0, f->guarded[p].size);
        f->planes[p] = f->guarded[p].data;
    }
    return true;
}

// Converts into the planes a builder has set up, using the frame's own width and height. libyuv
// names formats by little-endian word, so its ARGB is B, G, R, A in memory, the order of the
// source here.
bool host_frame_from_bgra(host_frame *f, const uint8_t *bgra, uint32_t stride)
{
    const int w = int(f->width), h = int(f->height), s = int(stride);
    uint8_t **p = f->planes;
    int l[host_frame_max_planes];
    for (int i = 0; i < host_frame_max_planes; ++i)
        l[i] = int(f->line_sizes[i]);
    switch (f->format) {
    case VIDEO_FORMAT_I420:
    case VIDEO_FORMAT_I40A:
        libyuv::ARGBToI420(bgra, s, p[0], l[0], p[1], l[1], p[2], l[2], w, h);
        break;
    case VIDEO_FORMAT_NV12:
        libyuv::ARGBToNV12(bgra, s, p[0], l[0], p[1], l[1], w, h);
        break;
    case VIDEO_FORMAT_YUY2:
        libyuv::ARGBToYUY2(bgra, s, p[0], l[0], w, h);
        break;
    case VIDEO_FORMAT_YVYU: {
        // YUY2 with the two chroma bytes of every pixel pair swapped.
        static const uint8_t swap_chroma[16] = {0, 3,  2,  1, 4,  7,  6,  5,
                                                8, 11, 10, 9, 12, 15, 14, 13};
        libyuv::ARGBToYUY2(bgra, s, p[0], l[0], w, h);
        // The shuffle works on 4-byte units, and one unit holds a pixel pair, hence (w + 1) / 2.
        // Indexes 0, 3, 2, 1 turn Y U Y V into Y V Y U.
        libyuv::ARGBShuffle(p[0], l[0], p[0], l[0], swap_chroma, (w + 1) / 2, h);
        break;
    }
    case VIDEO_FORMAT_UYVY:
        libyuv::ARGBToUYVY(bgra, s, p[0], l[0], w, h);
        break;
    case VIDEO_FORMAT_RGBA:
        // ABGR in libyuv's naming is R, G, B, A in memory.
        libyuv::ARGBToABGR(bgra, s, p[0], l[0], w, h);
        break;
    case VIDEO_FORMAT_BGRA:
    case VIDEO_FORMAT_BGRX:
        libyuv::ARGBCopy(bgra, s, p[0], l[0], w, h);
        break;
    case VIDEO_FORMAT_Y800:
        libyuv::ARGBToI400(bgra, s, p[0], l[0], w, h);
        break;
    case VIDEO_FORMAT_I444:
    case VIDEO_FORMAT_YUVA:
        libyuv::ARGBToI444(bgra, s, p[0], l[0], p[1], l[1], p[2], l[2], w, h);
        break;
    case VIDEO_FORMAT_BGR3:
        // libyuv's RGB24 stores B, G, R in memory, which is the byte order of BGR3.
        libyuv::ARGBToRGB24(bgra, s, p[0], l[0], w, h);
        break;
    case VIDEO_FORMAT_I422:
    case VIDEO_FORMAT_I42A:
        libyuv::ARGBToI422(bgra, s, p[0], l[0], p[1], l[1], p[2], l[2], w, h);
        break;
    case VIDEO_FORMAT_AYUV: {
        // 4:4:4 planes, then merged in memory order V, U, Y, A.
        std::vector<uint8_t> yuva(size_t(w) * h * 4);
        uint8_t *y = yuva.data(), *u = y + size_t(w) * h, *v = u + size_t(w) * h,
                *a = v + size_t(w) * h;
        libyuv::ARGBToI444(bgra, s, y, w, u, w, v, w, w, h);
        libyuv::ARGBExtractAlpha(bgra, s, a, w, w, h);
        // The function writes its first three inputs in reverse, blue, green, red, so passing Y,
        // U, V gives V, U, Y in memory, followed by alpha.
        libyuv::MergeARGBPlane(y, w, u, w, v, w, a, w, p[0], l[0], w, h);
        break;
    }
    default:
        return false;
    }
    const frame_format_layout *layout = frame_format_layout_of(f->format);
    // Formats that share a case with their alpha-less form, such as I40A with I420, get their
    // alpha plane here. AYUV has its alpha interleaved and was handled above.
    if (layout->alpha_plane >= 0)
        libyuv::ARGBExtractAlpha(bgra, s, p[layout->alpha_plane], l[layout->alpha_plane], w, h);
    return true;
}

// Fills the rows with a xorshift sequence, so the same seed and shape give the same bytes again.
// Padding after a row is not touched.
void host_frame_fill(host_frame *f, uint32_t seed)
{
    // The multiplier is odd, so modulo 2^32 different seeds start from different states. The state
    // runs on from one plane to the next.
    uint32_t x = seed * 2654435761u + 1;
    for (int p = 0; p < f->plane_count; ++p) {
        // A short line size: only what the plane's memory holds.
        const uint32_t row = std::min(f->row_bytes[p], f->line_sizes[p]);
        for (uint32_t r = 0; r < f->rows[p]; ++r)
            for (uint32_t i = 0; i < row; ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                f->planes[p][size_t(r) * f->line_sizes[p] + i] = uint8_t(x >> 7);
            }
    }
}

// Copies whole lines, padding included, so comparing two copies also shows a write outside the
// visible rows.
std::vector<uint8_t> host_frame_bytes(const host_frame &f)
{
    std::vector<uint8_t> all;
    for (int p = 0; p < f.plane_count; ++p)
        if (f.planes[p])
            all.insert(all.end(), f.planes[p], f.planes[p] + size_t(f.line_sizes[p]) * f.rows[p]);
    return all;
}

int32_t host_frame_submit(const struct beautify_interface *engine, host_frame &f, bool flip)
{
    return engine->process_frame(f.format, f.planes, f.line_sizes, f.width, f.height, flip);
}

// Sends a 2x2 grey frame again and again until the result is something other than -1. Any other
// value ends the wait, error codes included. message may be null.
bool host_wait_until_ready(host_process_frame process_frame, double seconds, std::string *message)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(seconds);
    uint8_t pixels[2 * 2] = {};
    uint8_t *planes[host_frame_max_planes] = {pixels};
    uint32_t line_sizes[host_frame_max_planes] = {2};
    for (;;) {
        // The call comes before the time check, so there is at least one attempt even when seconds
        // is 0.
        if (process_frame(VIDEO_FORMAT_Y800, planes, line_sizes, 2, 2, false) != -1)
            return true;
        if (clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (message)
        *message = "the engine did not become ready within " + std::to_string(seconds) + " s";
    return false;
}
