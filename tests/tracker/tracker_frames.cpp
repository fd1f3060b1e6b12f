/*
 * Turns photographs into tracker input and runs the tracker on it for the tests. make_frame
 * converts a BGR picture to one pixel format inside a single byte vector, sized from the stride
 * and the height. detect passes such a frame on and returns a view of one static record, so a
 * later call, even on another tracker, changes what an earlier pointer shows. The handle from
 * make_tracker is the caller's to destroy.
 */
#include "tracker_frames.h"

#include <cstring>

#include <libyuv/convert_from_argb.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "test_photo.h"

cv::Mat load_photo(const std::string &relative)
{
    return cv::imread(test_photo_path(std::string(GLOWCAM_SOURCE_DIR) + "/testdata", relative),
                      cv::IMREAD_COLOR);
}

cv::Mat face_free_gray(int width, int height)
{
    cv::Mat gray;
    cv::cvtColor(load_photo("nofaces-coffee.png"), gray, cv::COLOR_BGR2GRAY);
    // Stretched to exactly this size; the picture's proportions are not kept.
    cv::resize(gray, gray, cv::Size(width, height));
    return gray;
}

namespace
{

// The stride must be set and the bytes sized beforehand. Only row_bytes of each row are written,
// so padding keeps its 0x55 filler.
void copy_rows(const cv::Mat &src, int row_bytes, test_frame *f)
{
    for (int y = 0; y < src.rows; ++y)
        std::memcpy(&f->bytes[static_cast<size_t>(y) * f->stride], src.ptr(y), row_bytes);
}

} // namespace

test_frame make_frame(const cv::Mat &bgr_in, int32_t format, int32_t pad, bool upside_down)
{
    // A turned copy: rotating into a header of the caller's picture would
    // turn the caller's picture itself.
    cv::Mat bgr;
    if (upside_down)
        cv::rotate(bgr_in, bgr, cv::ROTATE_180);
    else
        bgr = bgr_in;
    test_frame f;
    f.format = format;
    f.width = bgr.cols;
    f.height = bgr.rows;
    const int w = bgr.cols, h = bgr.rows;
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    switch (format) {
    case code_gray: {
        cv::Mat gray;
        cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
        f.stride = w + pad;
        f.bytes.assign(static_cast<size_t>(f.stride) * h, 0x55);
        copy_rows(gray, w, &f);
        break;
    }
    case code_bgra:
    case code_rgba: {
        cv::Mat packed = bgra;
        // packed shares bgra's pixels, and this conversion overwrites them because size and type
        // match; bgra is not read again in this case.
        if (format == code_rgba)
            cv::cvtColor(bgr, packed, cv::COLOR_BGR2RGBA);
        f.stride = 4 * w + pad;
        f.bytes.assign(static_cast<size_t>(f.stride) * h, 0x55);
        copy_rows(packed, 4 * w, &f);
        break;
    }
    case code_i420: {
        f.stride = w + pad;
        // Chroma sides round up: a 3x3 picture without padding has 2x2 chroma planes and takes 9 +
        // 2 * 4 = 17 bytes.
        const int cs = (f.stride + 1) / 2, ch = (h + 1) / 2;
        f.bytes.assign(static_cast<size_t>(f.stride) * h + 2 * static_cast<size_t>(cs) * ch, 0x55);
        uint8_t *y = f.bytes.data();
        uint8_t *u = y + static_cast<size_t>(f.stride) * h;
        uint8_t *v = u + static_cast<size_t>(cs) * ch;
        // What libyuv calls ARGB lies in memory as B, G, R, A, which is OpenCV's BGRA order.
        libyuv::ARGBToI420(bgra.data, static_cast<int>(bgra.step), y, f.stride, u, cs, v, cs, w, h);
        break;
    }
    case code_nv12: {
        f.stride = w + pad;
        const int ch = (h + 1) / 2;
        f.bytes.assign(static_cast<size_t>(f.stride) * (h + ch), 0x55);
        uint8_t *y = f.bytes.data();
        uint8_t *uv = y + static_cast<size_t>(f.stride) * h;
        libyuv::ARGBToNV12(bgra.data, static_cast<int>(bgra.step), y, f.stride, uv, f.stride, w, h);
        break;
    }
    default:
        break;
    }
    return f;
}

const gc_human_action *detect(st_handle_t tracker, const test_frame &f, int32_t rotation,
                              st_result_t *rc, uint64_t config)
{
    static st_mobile_human_action_t record;
    const st_result_t r = st_mobile_human_action_detect(
        tracker, f.bytes.data(), f.format, f.width, f.height, f.stride, rotation, config, &record);
    if (rc)
        *rc = r;
    return reinterpret_cast<const gc_human_action *>(record.opaque);
}

st_handle_t make_tracker(uint32_t config)
{
    st_handle_t h = nullptr;
    if (st_mobile_human_action_create(GLOWCAM_MODEL_PATH, config, &h) != 0)
        return nullptr;
    return h;
}
