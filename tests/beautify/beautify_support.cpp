/*
 * Carries a test picture through the effect library and back. A photo brings pixels and a face
 * record; make_frame lays the pixels out in a pixel format between guard bytes, beautifier::run
 * edits that buffer in place, and frame_to_bgr and guards_intact then read the result and the
 * bytes around it. The polygon and distance helpers at the end pick regions from landmark numbers,
 * so they depend on the landmark order that astronaut() writes down. The tracker, the photo cache,
 * the hidden GL window and the record handed to the library are static and shared by the whole
 * process, and the library is created only once a GL context is current.
 */
#include "beautify_support.h"

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include <GLFW/glfw3.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "glowcam_face_config.h"
#include "param_table.h"
#include "test_photo.h"

namespace beautify_test
{

// Each row of the parameter table as these tests name it: without the
// "BEAUTIFY_" prefix; face-local unless it acts on the whole image.
template <size_t... row>
static constexpr std::array<param_info, param_name_count> from_table(std::index_sequence<row...>)
{
    // The name points into the table's own string, 9 characters in: sizeof "BEAUTIFY_" is 10 with
    // its terminating zero, less 1. Nothing checks the prefix, so a row whose name does not start
    // with it would come out cut in the wrong place. A negative minimum marks a parameter that
    // works in both directions.
    return {{{param_name_table[row].name + sizeof "BEAUTIFY_" - 1, param_name_table[row].id,
              param_name_table[row].min_value < 0.0f,
              param_name_table[row].group != param_group_whole_image}...}};
}

const std::array<param_info, param_name_count> params =
    from_table(std::make_index_sequence<param_name_count>());

// OpenCV's own worker threads are not part of what these tests look at.
static const bool opencv_single_threaded = (cv::setNumThreads(0), true);

std::string testdata(const std::string &name)
{
    return test_photo_path(GLOWCAM_TESTDATA, name);
}
std::string effects_dir()
{
    return GLOWCAM_EFFECTS_DIR;
}

gc_human_action tracker_faces(const cv::Mat &bgr)
{
    // Created on the first call and kept until the process ends, so one model load serves later
    // calls.
    static st_handle_t tracker = [] {
        st_handle_t h = nullptr;
        st_mobile_human_action_create(GLOWCAM_MODEL_PATH, GC_TRACKER_CONFIG_IMAGE, &h);
        return h;
    }();
    gc_human_action rec;
    // The zeroed record is what the caller gets when there is no tracker or detection fails: its
    // face_count of 0 reads as "no face".
    std::memset(&rec, 0, sizeof rec);
    if (!tracker)
        return rec;
    frame f = make_frame(bgr, ST_PIXEL_FORMAT_BGRA, 0);
    // Shared between calls, as the tracker is, so two calls must not overlap.
    static st_mobile_human_action_t out;
    // The library's record carries ours at the start of its opaque bytes; record_to_sdk writes the
    // same layout in the other direction.
    if (st_mobile_human_action_detect(tracker, f.data(), ST_PIXEL_FORMAT_BGRA, f.width, f.height,
                                      f.stride, ST_ROTATE_NONE, ST_DETECT_CONFIG_FACE,
                                      &out) == ST_OK)
        std::memcpy(&rec, out.opaque, sizeof rec);
    return rec;
}

const photo &load_photo(const std::string &name)
{
    static std::mutex lock;
    static std::map<std::string, photo> cache;
    // Held through decoding and detection, so two threads asking for the same new photo do not
    // load it twice; a request for another photo waits too.
    std::lock_guard<std::mutex> g(lock);
    auto it = cache.find(name);
    if (it != cache.end())
        return it->second;
    photo p;
    cv::Mat m = cv::imread(testdata(name), cv::IMREAD_COLOR);
    // Clearing the lowest bit crops an odd size by one, 641 x 427 to 640 x 426, because
    // frame_to_bgr halves width and height for the 4:2:0 formats. The clone packs the cropped rows
    // together and lets go of the full picture.
    if (!m.empty())
        p.bgr = m(cv::Rect(0, 0, m.cols & ~1, m.rows & ~1)).clone();
    if (!p.bgr.empty())
        p.faces = detect_faces(p.bgr);
    else
        std::memset(&p.faces, 0, sizeof p.faces);
    // A missing file is cached as well, as an empty picture with a zeroed record. The returned
    // reference stays good while other photos are added, since a std::map does not move its
    // elements.
    return cache.emplace(name, p).first->second;
}

const photo &astronaut()
{
    static photo p = [] {
        static const gc_point marks[GC_LANDMARK_COUNT] = {
            {180, 104}, {180, 116}, {181, 127}, {182, 139}, {185, 150}, {191, 161}, {200, 169},
            {210, 176}, {221, 178}, {233, 177}, {244, 171}, {254, 163}, {261, 154}, {265, 143},
            {268, 131}, {270, 120}, {272, 108}, {187, 93},  {192, 88},  {200, 87},  {208, 89},
            {216, 92},  {236, 93},  {244, 90},  {252, 90},  {260, 92},  {265, 98},  {226, 102},
            {225, 111}, {225, 119}, {225, 127}, {214, 131}, {219, 133}, {224, 134}, {229, 133},
            {234, 132}, {195, 101}, {200, 98},  {207, 98},  {212, 104}, {206, 104}, {200, 104},
            {238, 105}, {243, 101}, {250, 101}, {255, 104}, {250, 106}, {244, 106}, {201, 139},
            {209, 139}, {218, 139}, {224, 141}, {230, 140}, {237, 140}, {245, 141}, {237, 151},
            {229, 155}, {222, 156}, {216, 155}, {208, 150}, {204, 141}, {218, 143}, {223, 144},
            {229, 143}, {242, 142}, {229, 150}, {223, 151}, {217, 150},
        };
        photo a;
        a.bgr = cv::imread(testdata("astronaut.png"), cv::IMREAD_COLOR);
        std::memset(&a.faces, 0, sizeof a.faces);
        a.faces.magic = GC_RECORD_MAGIC;
        a.faces.width = a.bgr.cols;
        a.faces.height = a.bgr.rows;
        // Without the file the record has no face, though the landmarks below are still filled in;
        // callers test bgr.empty() before using them.
        a.faces.face_count = a.bgr.empty() ? 0 : 1;
        gc_face &f = a.faces.faces[0];
        f.id = 1;
        f.score = 1.0f;
        f.left = 179, f.top = 83, f.right = 266, f.bottom = 170;
        for (int i = 0; i < GC_LANDMARK_COUNT; ++i)
            f.landmarks[i] = marks[i];
        for (int e = 0; e < 2; ++e)
            for (int i = 0; i < 6; ++i) {
                // The centre is the mean of the six eye points, summed onto the zeros left by the
                // memset. For the first eye x is 1220 / 6 = 203.3 and y is 609 / 6 = 101.5.
                f.eye_centre[e].x += marks[36 + 6 * e + i].x / 6;
                f.eye_centre[e].y += marks[36 + 6 * e + i].y / 6;
            }
        return a;
    }();
    return p;
}

void record_to_sdk(const gc_human_action &rec, st_mobile_human_action_t *out)
{
    // beautifier::run reuses one record, so the bytes past ours are cleared rather than left from
    // the call before.
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->opaque, &rec, sizeof rec);
}

// The 4:2:0 layouts: (w + 1) / 2 by (h + 1) / 2 chroma samples, I420 rows of
// (stride + 1) / 2 bytes, NV12 pairs only where the stride has room.
static int chroma_w(int code, int w, int stride)
{
    // At width 5 and stride 5 there are 3 chroma columns, but an NV12 row holds only 5 / 2 = 2
    // whole pairs, so the last column gets none; a stride of 6 has room for all 3.
    return code == ST_PIXEL_FORMAT_NV12 ? std::min((w + 1) / 2, stride / 2) : (w + 1) / 2;
}
static int chroma_h(int h)
{
    return (h + 1) / 2;
}
static int i420_stride(int stride)
{
    return (stride + 1) / 2;
}

static size_t frame_bytes(int code, int stride, int h)
{
    // For stride 6 and height 4, both 4:2:0 formats take 24 + 12 = 36 bytes: two planes of 3 x 2
    // in I420, two rows of 6 in NV12. The other formats have a single plane, so the first product
    // is the whole size.
    const size_t luma = static_cast<size_t>(stride) * h;
    if (code == ST_PIXEL_FORMAT_I420)
        return luma + 2 * static_cast<size_t>(i420_stride(stride)) * chroma_h(h);
    if (code == ST_PIXEL_FORMAT_NV12)
        return luma + static_cast<size_t>(stride) * chroma_h(h);
    return luma;
}

frame make_frame(const cv::Mat &bgr, int code, int extra)
{
    frame f;
    f.code = code;
    f.width = bgr.cols;
    f.height = bgr.rows;
    const int w = f.width, h = f.height;
    const int bpp = code == ST_PIXEL_FORMAT_BGRA || code == ST_PIXEL_FORMAT_RGBA ? 4 : 1;
    f.stride = bpp * w + extra;
    // The buffer starts out as guard bytes and only pixels are written over them. What remains,
    // the `extra` bytes ending a row and the 64 at the end, is what guards_intact checks later.
    f.bytes.assign(frame_bytes(code, f.stride, h) + 64, guard_byte);
    auto put = [&](const cv::Mat &m, size_t at, int stride, int row_bytes, int rows) {
        for (int y = 0; y < rows; ++y)
            std::memcpy(f.bytes.data() + at + static_cast<size_t>(y) * stride, m.ptr(y), row_bytes);
    };
    if (code == ST_PIXEL_FORMAT_GRAY) {
        cv::Mat g;
        cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
        put(g, 0, f.stride, w, h);
    } else if (code == ST_PIXEL_FORMAT_BGRA || code == ST_PIXEL_FORMAT_RGBA) {
        cv::Mat c;
        cv::cvtColor(bgr, c,
                     code == ST_PIXEL_FORMAT_BGRA ? cv::COLOR_BGR2BGRA : cv::COLOR_BGR2RGBA);
        put(c, 0, f.stride, 4 * w, h);
    } else {
        // Chroma from the picture padded to even sizes: (w + 1) / 2 by
        // (h + 1) / 2 samples; luma of the picture itself.
        cv::Mat even, i420, gray;
        // OpenCV converts to I420 only from even sizes. A 5 x 3 picture becomes 6 x 4, whose 3 x 2
        // chroma samples match the rounded-up sizes that chroma_w and chroma_h give.
        cv::copyMakeBorder(bgr, even, 0, h & 1, 0, w & 1, cv::BORDER_REPLICATE);
        cv::cvtColor(even, i420, cv::COLOR_BGR2YUV_I420);
        cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
        const int ew = even.cols, eh = even.rows, cw = ew / 2, chh = eh / 2;
        // OpenCV packs the three planes without gaps: for 6 x 4, U starts at byte 24 and V at byte
        // 30.
        const uint8_t *u = i420.data + ew * eh, *v = u + cw * chh;
        for (int r = 0; r < h; ++r)
            std::memcpy(f.bytes.data() + static_cast<size_t>(r) * f.stride, gray.ptr(r), w);
        const size_t luma = static_cast<size_t>(f.stride) * h;
        const int pairs = chroma_w(code, w, f.stride);
        for (int r = 0; r < chh; ++r) {
            if (code == ST_PIXEL_FORMAT_I420) {
                const int cs = i420_stride(f.stride);
                std::memcpy(f.bytes.data() + luma + static_cast<size_t>(r) * cs, u + r * cw, cw);
                std::memcpy(f.bytes.data() + luma + static_cast<size_t>(cs) * chh + r * cs,
                            v + r * cw, cw);
            } else {
                uint8_t *row = f.bytes.data() + luma + static_cast<size_t>(r) * f.stride;
                for (int x = 0; x < pairs; ++x) {
                    row[2 * x] = u[r * cw + x];
                    row[2 * x + 1] = v[r * cw + x];
                }
            }
        }
    }
    return f;
}

// Undoes make_frame's layout and drops the row padding. The 4:2:0 round trip does not give back
// the exact input, since chroma is subsampled and luma comes from a separate gray conversion, so
// an edited frame should be compared with an untouched frame that was also converted back. The
// 4:2:0 branch needs an even width and height.
cv::Mat frame_to_bgr(const frame &f)
{
    const int w = f.width, h = f.height;
    cv::Mat out;
    auto get = [&](size_t at, int stride, int row_bytes, int rows, int type) {
        cv::Mat m(rows, row_bytes / CV_ELEM_SIZE(type), type);
        for (int y = 0; y < rows; ++y)
            std::memcpy(m.ptr(y), f.bytes.data() + at + static_cast<size_t>(y) * stride, row_bytes);
        return m;
    };
    if (f.code == ST_PIXEL_FORMAT_GRAY) {
        cv::cvtColor(get(0, f.stride, w, h, CV_8UC1), out, cv::COLOR_GRAY2BGR);
    } else if (f.code == ST_PIXEL_FORMAT_BGRA || f.code == ST_PIXEL_FORMAT_RGBA) {
        cv::cvtColor(get(0, f.stride, 4 * w, h, CV_8UC4), out,
                     f.code == ST_PIXEL_FORMAT_BGRA ? cv::COLOR_BGRA2BGR : cv::COLOR_RGBA2BGR);
    } else {
        // One channel, one and a half times as high, is the shape OpenCV expects for I420: 6 x 4
        // pixels give 6 rows of 6 bytes, that is 24 of luma and 6 each of U and V. NV12 pairs are
        // split into the two planes first, so one conversion serves both formats.
        cv::Mat i420(h * 3 / 2, w, CV_8UC1);
        uint8_t *y = i420.data, *u = y + w * h, *v = u + (w / 2) * (h / 2);
        const size_t luma = static_cast<size_t>(f.stride) * h;
        for (int r = 0; r < h; ++r)
            std::memcpy(y + r * w, f.bytes.data() + static_cast<size_t>(r) * f.stride, w);
        for (int r = 0; r < h / 2; ++r) {
            if (f.code == ST_PIXEL_FORMAT_I420) {
                const int cs = i420_stride(f.stride);
                std::memcpy(u + r * (w / 2), f.bytes.data() + luma + static_cast<size_t>(r) * cs,
                            w / 2);
                std::memcpy(v + r * (w / 2),
                            f.bytes.data() + luma + static_cast<size_t>(cs) * (h / 2) + r * cs,
                            w / 2);
            } else {
                const uint8_t *row = f.bytes.data() + luma + static_cast<size_t>(r) * f.stride;
                for (int x = 0; x < w / 2; ++x) {
                    u[r * (w / 2) + x] = row[2 * x];
                    v[r * (w / 2) + x] = row[2 * x + 1];
                }
            }
        }
        cv::cvtColor(i420, out, cv::COLOR_YUV2BGR_I420);
    }
    return out;
}

bool guards_intact(const frame &f)
{
    // Works from a map of the bytes that belong to pixels, built with the same offsets and strides
    // as make_frame. A byte outside the map must still hold the guard value, so a layout change in
    // make_frame has to be repeated here.
    std::vector<uint8_t> pixel(f.bytes.size(), 0);
    const int w = f.width, h = f.height;
    auto mark = [&](size_t at, int stride, int row_bytes, int rows) {
        for (int y = 0; y < rows; ++y)
            std::memset(pixel.data() + at + static_cast<size_t>(y) * stride, 1, row_bytes);
    };
    const size_t luma = static_cast<size_t>(f.stride) * h;
    if (f.code == ST_PIXEL_FORMAT_BGRA || f.code == ST_PIXEL_FORMAT_RGBA) {
        mark(0, f.stride, 4 * w, h);
    } else {
        mark(0, f.stride, w, h);
        if (f.code == ST_PIXEL_FORMAT_I420) {
            const int cs = i420_stride(f.stride);
            mark(luma, cs, chroma_w(1, w, f.stride), chroma_h(h));
            mark(luma + static_cast<size_t>(cs) * chroma_h(h), cs, chroma_w(1, w, f.stride),
                 chroma_h(h));
        } else if (f.code == ST_PIXEL_FORMAT_NV12) {
            mark(luma, f.stride, 2 * chroma_w(2, w, f.stride), chroma_h(h));
        }
    }
    for (size_t i = 0; i < f.bytes.size(); ++i)
        if (!pixel[i] && f.bytes[i] != guard_byte)
            return false;
    return true;
}

cv::Mat rotate180(const cv::Mat &m)
{
    cv::Mat r;
    cv::rotate(m, r, cv::ROTATE_180);
    return r;
}

gc_human_action rotate180(const gc_human_action &rec)
{
    gc_human_action r = rec;
    r.rotation = 2;
    // Pixel centres run from 0 to width - 1, so in a picture 100 wide x becomes 99 - x, matching
    // how cv::rotate moves the pixels. Landmarks keep their index, so a number still names the
    // same point of the face.
    const float W = static_cast<float>(rec.width - 1), H = static_cast<float>(rec.height - 1);
    for (int i = 0; i < rec.face_count; ++i) {
        gc_face &f = r.faces[i];
        for (gc_point &p : f.landmarks)
            p = {W - p.x, H - p.y};
        for (gc_point &p : f.eye_centre)
            p = {W - p.x, H - p.y};
        // The edges trade places to keep left below right: 10 and 30 become 69 and 89 in that
        // picture. The old left and top are saved because they are overwritten before they are
        // needed.
        const float l = f.left, t = f.top;
        f.left = W - f.right;
        f.right = W - l;
        f.top = H - f.bottom;
        f.bottom = H - t;
    }
    return r;
}

bool make_gl_current()
{
    // One hidden window supplies the context for the whole process; later calls only make it
    // current on the calling thread. After a failure it stays null, so the next call tries again.
    static GLFWwindow *window = nullptr;
    if (!window) {
        if (!glfwInit())
            return false;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(10, 10, "beautify-test", nullptr, nullptr);
        if (!window)
            return false;
    }
    glfwMakeContextCurrent(window);
    return glfwGetCurrentContext() == window;
}

void release_gl()
{
    // A context can be current on only one thread at a time, so a thread has to let go of it here
    // before another can call make_gl_current.
    glfwMakeContextCurrent(nullptr);
}

beautifier::beautifier()
{
    if (make_gl_current())
        st_mobile_beautify_create(&h);
}
beautifier::~beautifier()
{
    st_mobile_beautify_destroy(h);
}
void beautifier::set(int id, float v)
{
    st_mobile_beautify_setparam(h, id, v);
}
int beautifier::run(frame &f, const gc_human_action &rec, int rotate)
{
    // One record is shared by all beautifiers and refilled on each run, so runs must not overlap.
    static st_mobile_human_action_t sdk;
    record_to_sdk(rec, &sdk);
    // Input and output are the same buffer and format, so the frame is overwritten; a caller that
    // needs the earlier picture has to convert or copy it first.
    return st_mobile_beautify_process_buffer(h, f.data(), f.code, f.width, f.height, f.stride,
                                             rotate, &sdk, f.data(), f.code, nullptr);
}

static cv::Mat poly_mask(const cv::Mat &bgr, const std::vector<cv::Point> &poly)
{
    cv::Mat m = cv::Mat::zeros(bgr.size(), CV_8UC1);
    std::vector<std::vector<cv::Point>> ps{poly};
    cv::fillPoly(m, ps, cv::Scalar(255));
    return m;
}

double laplacian_variance(const cv::Mat &bgr, const std::vector<cv::Point> &poly)
{
    cv::Mat gray, lap;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    // Float output keeps the negative responses that 8 bits would clip to 0. The whole picture is
    // filtered before the mask is applied, so the polygon's border adds no false edge. Smoother
    // skin gives a lower variance.
    cv::Laplacian(gray, lap, CV_32F);
    cv::Scalar mean, dev;
    cv::meanStdDev(lap, mean, dev, poly_mask(bgr, poly));
    return dev[0] * dev[0];
}

double mean_luma(const cv::Mat &bgr, const std::vector<cv::Point> &poly)
{
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    return cv::mean(gray, poly_mask(bgr, poly))[0];
}

static cv::Point pt(const gc_point &p)
{
    return cv::Point(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
}
static cv::Point2f ptf(const gc_point &p)
{
    return cv::Point2f(p.x, p.y);
}

std::vector<cv::Point> cheek_polygon(const gc_face &f, int side)
{
    // Between the jaw, the nose side and the lower eyelid, shrunk towards its middle.
    const int ids[2][4] = {{2, 4, 48, 31}, {14, 12, 54, 35}};
    std::vector<cv::Point2f> q;
    for (int i : ids[side])
        q.push_back(ptf(f.landmarks[i]));
    q.push_back(ptf(f.landmarks[side == 0 ? 40 : 47]));
    cv::Point2f c(0, 0);
    for (auto &p : q)
        c += p;
    c *= 1.0f / static_cast<float>(q.size());
    std::vector<cv::Point> out;
    // Scaling by 0.6 about the mean keeps the patch off the features at its border. On the
    // astronaut, side 0 has its mean at (197.4, 130.2), so landmark 2 moves from (181, 127) to
    // (188, 128) after rounding.
    for (auto &p : q)
        out.push_back(c + 0.6f * (p - c));
    return out;
}

std::vector<cv::Point> skin_polygon(const gc_face &f)
{
    std::vector<cv::Point> out;
    // Follows the jaw from one side to the other and returns under the nose, which leaves out the
    // eyes and brows but takes in the mouth.
    for (int i : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 35, 30, 31})
        out.push_back(pt(f.landmarks[i]));
    return out;
}

static std::vector<cv::Point> grown(const gc_face &f, int first, int last, float grow)
{
    // Scales landmarks first to last, both included, about their mean: at a grow of 1.5 a point 12
    // pixels out moves to 18, and 1 leaves the outline as it is apart from rounding.
    cv::Point2f c(0, 0);
    for (int i = first; i <= last; ++i)
        c += ptf(f.landmarks[i]);
    c *= 1.0f / static_cast<float>(last - first + 1);
    std::vector<cv::Point> out;
    for (int i = first; i <= last; ++i)
        out.push_back(c + grow * (ptf(f.landmarks[i]) - c));
    return out;
}

std::vector<cv::Point> eye_polygon(const gc_face &f, int side, float grow)
{
    return grown(f, side == 0 ? 36 : 42, side == 0 ? 41 : 47, grow);
}
std::vector<cv::Point> lip_polygon(const gc_face &f, float grow)
{
    // Only the outer lip ring is used, so the area includes the opening between the lips.
    return grown(f, 48, 59, grow);
}

static double dist(gc_point a, gc_point b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

double eye_opening(const gc_face &f, int side)
{
    const int o = side == 0 ? 36 : 42;
    // Averages the two pairs of facing lid points. For the astronaut's first eye these are 6 and
    // 6.08 apart, giving 6.04. Full distances instead of differences in y keep the measure valid
    // on a tilted head.
    return 0.5 * (dist(f.landmarks[o + 1], f.landmarks[o + 5]) +
                  dist(f.landmarks[o + 2], f.landmarks[o + 4]));
}

double eye_area(const gc_face &f, int side)
{
    std::vector<cv::Point2f> q;
    for (int i = 0; i < 6; ++i)
        q.push_back(ptf(f.landmarks[(side == 0 ? 36 : 42) + i]));
    // The six points are already in order round the eye, which the area formula relies on; the
    // astronaut's first eye gives 72 square pixels.
    return cv::contourArea(q);
}

double jaw_width(const gc_face &f)
{
    // Three pairs at different heights are averaged, so one displaced landmark counts for less. On
    // the astronaut 83.1, 76.1 and 63.0 give about 74.1 pixels.
    return (dist(f.landmarks[3], f.landmarks[13]) + dist(f.landmarks[4], f.landmarks[12]) +
            dist(f.landmarks[5], f.landmarks[11])) /
           3.0;
}

} // namespace beautify_test
