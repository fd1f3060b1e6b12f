/*
 * Builds the benchmarks' test images: a BGRA picture, from a photograph or a computed gradient, is
 * converted by libyuv into the planes of a frame in the wanted format. bench_make_frame has to run
 * first, since it sizes the storage, sets the plane pointers that bench_fill_frame writes through
 * and takes the pristine copy that restore reads. Those pointers aim into the frame's own storage,
 * so a copied frame still points at the original's pixels.
 */
#include "bench_frames.h"

#include "host_frame.h"

#include <algorithm>
#include <cstring>

#include <libyuv.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "test_photo.h"

#ifndef GLOWCAM_SOURCE_DIR
#error "GLOWCAM_SOURCE_DIR must name the source tree"
#endif

const char *bench_format_name(int32_t format)
{
    switch (format) {
    case BENCH_I420:
        return "I420";
    case BENCH_NV12:
        return "NV12";
    case BENCH_YVYU:
        return "YVYU";
    case BENCH_YUY2:
        return "YUY2";
    case BENCH_UYVY:
        return "UYVY";
    case BENCH_RGBA:
        return "RGBA";
    case BENCH_BGRA:
        return "BGRA";
    case BENCH_BGRX:
        return "BGRX";
    case BENCH_Y800:
        return "Y800";
    case BENCH_I444:
        return "I444";
    }
    return "?";
}

bool bench_format_converted(int32_t format)
{
    return format == BENCH_YVYU || format == BENCH_YUY2 || format == BENCH_UYVY ||
           format == BENCH_BGRX || format == BENCH_I444;
}

std::string bench_testdata(const std::string &relative)
{
    return test_photo_path(std::string(GLOWCAM_SOURCE_DIR) + "/testdata", relative);
}

void bench_frame::restore()
{
    // Copying in place keeps the storage buffer where it is, so the plane pointers stay valid.
    std::memcpy(storage.data(), pristine.data(), storage.size());
}

bench_picture bench_load_photo(const std::string &path, uint32_t width, uint32_t height,
                               double zoom)
{
    bench_picture pic;
    cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
    if (bgr.empty())
        return pic;
    // The larger ratio makes both sides cover the target: a 1000x1000 photo for 1920x1080 gives
    // max(1.92, 1.08) = 1.92, and zoom 1.4 makes it 2.688. From the 2688x2688 result the crop then
    // starts at x = 384, y = 804.
    double scale = std::max(double(width) / bgr.cols, double(height) / bgr.rows) * zoom;
    cv::Mat scaled;
    cv::resize(bgr, scaled, cv::Size(), scale, scale,
               scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    int x = (scaled.cols - int(width)) / 2, y = (scaled.rows - int(height)) / 2;
    cv::Mat bgra;
    cv::cvtColor(scaled(cv::Rect(std::max(x, 0), std::max(y, 0), int(width), int(height))), bgra,
                 cv::COLOR_BGR2BGRA);
    pic.width = width;
    pic.height = height;
    pic.bgra.resize(size_t(width) * height * 4);
    for (uint32_t r = 0; r < height; ++r)
        std::memcpy(&pic.bgra[size_t(r) * width * 4], bgra.ptr(int(r)), size_t(width) * 4);
    return pic;
}

bench_picture bench_gradient(uint32_t width, uint32_t height)
{
    bench_picture pic;
    pic.width = width;
    pic.height = height;
    pic.bgra.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t *p = &pic.bgra[(size_t(y) * width + x) * 4];
            // The max calls avoid a division by zero when a side is one pixel long. At width 1920
            // this byte runs from 0 to 255, while the diagonal one below ends at 127.
            p[0] = uint8_t(x * 255 / std::max(width - 1, 1u));
            p[1] = uint8_t(y * 255 / std::max(height - 1, 1u));
            p[2] = uint8_t((x + y) * 127 / std::max(width + height - 2, 1u));
            p[3] = 255;
        }
    return pic;
}

void bench_make_frame(bench_frame &frame, int32_t format, const bench_picture &pic)
{
    // The planes one after the other, rows without padding, as the
    // host-frame helper lays them out.
    const uint32_t w = pic.width, h = pic.height;
    uint32_t sizes[3] = {};
    frame.plane_count = 0;
    uint32_t row = 0, rows = 0;
    // A format with fewer than three planes ends the loop early, and the sizes left at zero add
    // nothing to the storage.
    while (frame.plane_count < 3 &&
           host_frame_plane_shape(format, w, h, frame.plane_count, &row, &rows)) {
        frame.line_sizes[frame.plane_count] = row;
        sizes[frame.plane_count] = row * rows;
        ++frame.plane_count;
    }
    frame.format = format;
    frame.width = w;
    frame.height = h;
    frame.storage.assign(size_t(sizes[0]) + sizes[1] + sizes[2], 0);
    size_t offset = 0;
    // The pointers are set only after assign, which may move the buffer.
    for (int i = 0; i < frame.plane_count; ++i) {
        frame.planes[i] = frame.storage.data() + offset;
        offset += sizes[i];
    }

    bench_fill_frame(frame, pic.bgra.data(), int(w * 4));
    // Taken after the fill, so restore brings back this picture even when bench_fill_frame has
    // since written another one.
    frame.pristine = frame.storage;
}

void bench_fill_frame(bench_frame &frame, const uint8_t *src, int ss)
{
    const uint32_t w = frame.width, h = frame.height;
    const int32_t format = frame.format;
    const int iw = int(w), ih = int(h);
    uint8_t **p = frame.planes;
    const int *ls = reinterpret_cast<const int *>(frame.line_sizes);
    switch (format) {
    case BENCH_I420:
        libyuv::ARGBToI420(src, ss, p[0], ls[0], p[1], ls[1], p[2], ls[2], iw, ih);
        break;
    case BENCH_NV12:
        libyuv::ARGBToNV12(src, ss, p[0], ls[0], p[1], ls[1], iw, ih);
        break;
    case BENCH_YUY2:
        libyuv::ARGBToYUY2(src, ss, p[0], ls[0], iw, ih);
        break;
    case BENCH_YVYU:
        // YUY2 with the two chroma samples of every pair swapped.
        libyuv::ARGBToYUY2(src, ss, p[0], ls[0], iw, ih);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t *row = p[0] + size_t(y) * ls[0];
            // YUY2 stores Y0 U Y1 V, so swapping bytes 1 and 3 gives Y0 V Y1 U. The bound x + 3
            // keeps the last swap inside the row.
            for (uint32_t x = 0; x + 3 < frame.line_sizes[0]; x += 4)
                std::swap(row[x + 1], row[x + 3]);
        }
        break;
    case BENCH_UYVY:
        libyuv::ARGBToUYVY(src, ss, p[0], ls[0], iw, ih);
        break;
    case BENCH_RGBA:
        // libyuv names the channels from the high byte of a little-endian word down, so its ABGR
        // lies in memory as R, G, B, A.
        libyuv::ARGBToABGR(src, ss, p[0], ls[0], iw, ih);
        break;
    case BENCH_BGRA:
    case BENCH_BGRX:
        libyuv::ARGBCopy(src, ss, p[0], ls[0], iw, ih);
        break;
    case BENCH_Y800:
        libyuv::ARGBToI400(src, ss, p[0], ls[0], iw, ih);
        break;
    case BENCH_I444:
        libyuv::ARGBToI444(src, ss, p[0], ls[0], p[1], ls[1], p[2], ls[2], iw, ih);
        break;
    }
}
