// The frames the Windows test hosts (wine_host_win.cpp to the engine,
// wine_filter_host_win.cpp to the filter) and their Linux reference
// (tests/windows_reference) hand over, made the same way
// on both: one BGRA picture as NV12, I422 (libyuv's ARGBToNV12, ARGBToI422)
// and as BGRA, each plane with padded lines and the planes in one block as
// libobs allocates them, and the parameters set before the start. Written
// out plane after plane without the padding.
#ifndef GLOWCAM_HOST_FRAMES_H
#define GLOWCAM_HOST_FRAMES_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <libyuv/convert_from_argb.h>
#include <media-io/video-io.h>

#include "beautify_interface.h"

const uint32_t host_line_padding = 32; // bytes beyond each row

struct host_param {
    const char *name;
    float value;
};
const host_param host_params[] = {
    {"BEAUTIFY_SMOOTH_STRENGTH", 0.6f},
    {"BEAUTIFY_WHITEN_STRENGTH", 0.3f},
    {"BEAUTIFY_ENLARGE_EYE_RATIO", 0.3f},
};

// The formats the hosts hand over and the file each result is written to.
struct host_format_file {
    int32_t format;
    const char *name;
    const char *file;
};
const host_format_file host_format_files[] = {
    {VIDEO_FORMAT_NV12, "NV12", "nv12.yuv"},
    {VIDEO_FORMAT_I422, "I422", "i422.yuv"},
    {VIDEO_FORMAT_BGRA, "BGRA", "bgra.raw"},
};

struct host_frame {
    int32_t format = VIDEO_FORMAT_NONE;
    uint32_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> planes;
    std::vector<uint32_t> line_sizes;
};

inline host_frame host_bgra_frame(const std::vector<uint8_t> &bgra, uint32_t width, uint32_t height)
{
    host_frame f;
    f.format = VIDEO_FORMAT_BGRA;
    f.width = width;
    f.height = height;
    f.line_sizes = {width * 4 + host_line_padding};
    f.planes.assign(1, std::vector<uint8_t>(size_t(f.line_sizes[0]) * height, 0xee));
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&f.planes[0][size_t(y) * f.line_sizes[0]], &bgra[size_t(y) * width * 4],
                    width * 4);
    return f;
}

inline host_frame host_nv12_frame(const std::vector<uint8_t> &bgra, uint32_t width, uint32_t height)
{
    host_frame f;
    f.format = VIDEO_FORMAT_NV12;
    f.width = width;
    f.height = height;
    f.line_sizes = {width + host_line_padding, width + host_line_padding};
    f.planes = {std::vector<uint8_t>(size_t(f.line_sizes[0]) * height, 0xee),
                std::vector<uint8_t>(size_t(f.line_sizes[1]) * (height / 2), 0xee)};
    libyuv::ARGBToNV12(bgra.data(), int(width * 4), f.planes[0].data(), int(f.line_sizes[0]),
                       f.planes[1].data(), int(f.line_sizes[1]), int(width), int(height));
    return f;
}

inline host_frame host_i422_frame(const std::vector<uint8_t> &bgra, uint32_t width, uint32_t height)
{
    host_frame f;
    f.format = VIDEO_FORMAT_I422;
    f.width = width;
    f.height = height;
    const uint32_t chroma_line = width / 2 + host_line_padding;
    f.line_sizes = {width + host_line_padding, chroma_line, chroma_line};
    f.planes = {std::vector<uint8_t>(size_t(f.line_sizes[0]) * height, 0xee),
                std::vector<uint8_t>(size_t(chroma_line) * height, 0xee),
                std::vector<uint8_t>(size_t(chroma_line) * height, 0xee)};
    libyuv::ARGBToI422(bgra.data(), int(width * 4), f.planes[0].data(), int(f.line_sizes[0]),
                       f.planes[1].data(), int(chroma_line), f.planes[2].data(), int(chroma_line),
                       int(width), int(height));
    return f;
}

// The picture as a frame of one of the formats above.
inline host_frame host_frame_of(int32_t format, const std::vector<uint8_t> &bgra, uint32_t width,
                                uint32_t height)
{
    if (format == VIDEO_FORMAT_NV12)
        return host_nv12_frame(bgra, width, height);
    if (format == VIDEO_FORMAT_I422)
        return host_i422_frame(bgra, width, height);
    return host_bgra_frame(bgra, width, height);
}

// Handed over as libobs allocates a frame: one block with the planes one
// after the other (the engine takes NV12's chroma from behind its luma).
inline int32_t host_submit(const struct beautify_interface *record, host_frame &f)
{
    std::vector<uint8_t> block;
    std::vector<size_t> offsets;
    for (const auto &p : f.planes) {
        offsets.push_back(block.size());
        block.insert(block.end(), p.begin(), p.end());
    }
    std::vector<uint8_t *> planes;
    for (size_t offset : offsets)
        planes.push_back(block.data() + offset);
    const int32_t result = record->process_frame(f.format, planes.data(), f.line_sizes.data(),
                                                 f.width, f.height, false);
    for (size_t p = 0; p < f.planes.size(); ++p)
        std::memcpy(f.planes[p].data(), block.data() + offsets[p], f.planes[p].size());
    return result;
}

// Fresh copies of one frame through the engine until the result holds
// still: the video tracker finds a face a detection's time after the first
// frame of a picture and settles on it over a few frames more. `make` gives
// a fresh copy. The last result in *out; false when a copy was refused or
// the result was not the same, and changed, for three frames in a row
// within max_frames.
template <class Make>
inline bool host_submit_settled(const struct beautify_interface *record, Make make, host_frame *out,
                                int max_frames = 400)
{
    int same = 0;
    for (int i = 0; i < max_frames; ++i) {
        host_frame f = make();
        const host_frame input = f;
        if (host_submit(record, f) != 0)
            return false;
        const bool changed = f.planes != input.planes;
        same = changed && i > 0 && f.planes == out->planes ? same + 1 : 0;
        *out = f;
        if (same >= 2)
            return true;
    }
    return false;
}

// The bytes of one row's samples and the rows of a plane.
inline uint32_t host_row_bytes(const host_frame &f, size_t plane)
{
    if (f.format == VIDEO_FORMAT_BGRA)
        return f.width * 4;
    return plane == 0 || f.format == VIDEO_FORMAT_NV12 ? f.width : f.width / 2;
}

inline uint32_t host_plane_rows(const host_frame &f, size_t plane)
{
    return plane == 0 || f.format == VIDEO_FORMAT_I422 ? f.height : f.height / 2;
}

// The samples of every plane, one after the other, without the padding.
inline std::vector<uint8_t> host_packed_samples(const host_frame &f)
{
    std::vector<uint8_t> out;
    for (size_t p = 0; p < f.planes.size(); ++p)
        for (uint32_t y = 0; y < host_plane_rows(f, p); ++y) {
            const auto row = f.planes[p].begin() + ptrdiff_t(size_t(y) * f.line_sizes[p]);
            out.insert(out.end(), row, row + host_row_bytes(f, p));
        }
    return out;
}

inline bool host_write_frame(const std::string &path, const host_frame &f)
{
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = true;
    for (size_t p = 0; p < f.planes.size(); ++p)
        for (uint32_t y = 0; y < host_plane_rows(f, p); ++y)
            ok = ok && std::fwrite(&f.planes[p][size_t(y) * f.line_sizes[p]], 1,
                                   host_row_bytes(f, p), out) == host_row_bytes(f, p);
    return std::fclose(out) == 0 && ok;
}

#endif
