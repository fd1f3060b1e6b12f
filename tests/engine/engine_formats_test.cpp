// Frames of every format through the started engine, with test worker
// steps that record the request and change the pixels they are handed.
#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <obs.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "frame_layout.h"
#include "test_steps.h"
#include "started_engine.h"
#include "test_frame.h"

static_assert(VIDEO_FORMAT_I420 == 1 && VIDEO_FORMAT_NV12 == 2 && VIDEO_FORMAT_YVYU == 3 &&
                  VIDEO_FORMAT_YUY2 == 4 && VIDEO_FORMAT_UYVY == 5 && VIDEO_FORMAT_RGBA == 6 &&
                  VIDEO_FORMAT_BGRA == 7 && VIDEO_FORMAT_BGRX == 8 && VIDEO_FORMAT_Y800 == 9 &&
                  VIDEO_FORMAT_I444 == 10,
              "the frames below use libobs's format values");

namespace
{

const auto *environment = ::testing::AddGlobalTestEnvironment(new started_engine);

// How each format reaches the worker, written from the formats themselves:
// converted through 4:2:0, copied when its planes lie elsewhere than the
// SDK looks, or in place.
bool is_converted(int32_t format)
{
    switch (format) {
    case VIDEO_FORMAT_YVYU:
    case VIDEO_FORMAT_YUY2:
    case VIDEO_FORMAT_UYVY:
    case VIDEO_FORMAT_BGRX:
    case VIDEO_FORMAT_I444:
    case VIDEO_FORMAT_BGR3:
    case VIDEO_FORMAT_I422:
    case VIDEO_FORMAT_I42A:
    case VIDEO_FORMAT_YUVA:
    case VIDEO_FORMAT_AYUV:
        return true;
    default:
        return false;
    }
}

// The 4:2:0 formats the SDK takes from plane 0 alone, when the planes lie
// where it looks.
bool is_four_two_zero(int32_t format)
{
    return format == VIDEO_FORMAT_I420 || format == VIDEO_FORMAT_NV12 ||
           format == VIDEO_FORMAT_I40A;
}

int32_t expected_code(int32_t format)
{
    switch (format) {
    case VIDEO_FORMAT_NV12:
        return ST_PIXEL_FORMAT_NV12;
    case VIDEO_FORMAT_RGBA:
        return ST_PIXEL_FORMAT_RGBA;
    case VIDEO_FORMAT_BGRA:
        return ST_PIXEL_FORMAT_BGRA;
    case VIDEO_FORMAT_Y800:
        return ST_PIXEL_FORMAT_GRAY;
    default:
        return ST_PIXEL_FORMAT_I420;
    }
}

// What the worker saw of one request, with a copy of the 4:2:0 block for
// converted frames.
struct observation {
    int served = 0;
    seen_request request{};
    std::vector<uint8_t> block;
};

// Records the request, copies the block a converted frame goes through,
// then inverts the rows it was handed.
serve_hook observe_and_invert(observation &seen, bool invert = true)
{
    return [&seen, invert](const seen_request &r) {
        ++seen.served;
        seen.request = r;
        if (r.pixel_format == ST_PIXEL_FORMAT_I420 && r.stride == r.width) {
            const i420_block shape(r.width, r.height);
            seen.block.assign(r.image, r.image + shape.bytes.size());
        }
        if (invert)
            invert_rows(r);
    };
}

bool inside(const test_frame &frame, const uint8_t *p)
{
    for (const auto &plane : frame.bytes)
        if (p >= plane.data() && p < plane.data() + plane.size())
            return true;
    return false;
}

struct frame_case {
    int32_t format;
    uint32_t width;
    uint32_t height;
    uint32_t padding;
    bool flip;
};

void PrintTo(const frame_case &c, std::ostream *os)
{
    *os << "format " << c.format << ", " << c.width << "x" << c.height << ", padding " << c.padding
        << (c.flip ? ", flip" : "");
}

std::string case_name(const ::testing::TestParamInfo<frame_case> &info)
{
    const frame_case &c = info.param;
    return "format" + std::to_string(c.format) + "_" + std::to_string(c.width) + "x" +
           std::to_string(c.height) + "_pad" + std::to_string(c.padding) + (c.flip ? "_flip" : "");
}

class EveryFormat : public ::testing::TestWithParam<frame_case>
{
};

// The request the worker sees, the bytes that come back (the worker's own
// changes included), and nothing written outside the rows. Every plane
// lies in a buffer of its own, so the 4:2:0 formats go through a copy.
TEST_P(EveryFormat, HandsOverAndReturnsTheFrame)
{
    const frame_case c = GetParam();
    test_frame frame(c.format, c.width, c.height, c.padding);
    frame.fill_random(c.format * 131 + c.width);
    const test_frame original = frame;
    uint8_t *planes[8] = {frame.planes[0], frame.planes[1], frame.planes[2], frame.planes[3]};
    uint32_t line_sizes[8] = {frame.line[0], frame.line[1], frame.line[2], frame.line[3]};
    const bool single_plane = frame.shape.size() == 1;
    if (single_plane) {
        // Only plane 0 and line size 0 are read.
        planes[1] = planes[2] = nullptr;
        line_sizes[1] = line_sizes[2] = UINT32_MAX;
    }

    observation seen;
    test_steps::set_serve(observe_and_invert(seen));
    ASSERT_EQ(beautify_process_frame(c.format, planes, line_sizes, c.width, c.height, c.flip), 0);
    test_steps::set_serve(nullptr);

    ASSERT_EQ(seen.served, 1);
    const seen_request &r = seen.request;
    EXPECT_EQ(r.pixel_format, expected_code(c.format));
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.flip, c.flip);
    EXPECT_TRUE(frame.guards_intact());

    test_frame expected = original;
    if (!is_converted(c.format)) {
        if (single_plane) {
            EXPECT_EQ(r.image, frame.planes[0]);
            EXPECT_EQ(r.stride, frame.line[0]);
        } else {
            EXPECT_FALSE(inside(frame, r.image)) << "planes elsewhere: through a copy";
            const uint32_t even_width = 2 * ((c.width + 1) / 2);
            EXPECT_EQ(r.stride, c.format == VIDEO_FORMAT_NV12 ? even_width : c.width);
        }
        // The worker inverted the luma (or every byte of a packed pixel).
        invert_rows(seen_request{expected.planes[0], c.width, c.height, expected.line[0],
                                 r.pixel_format, c.flip});
        for (size_t p = 0; p < frame.bytes.size(); ++p)
            EXPECT_EQ(frame.bytes[p], expected.bytes[p]) << "plane " << p;
        return;
    }

    EXPECT_FALSE(inside(frame, r.image)) << "a converted frame goes through a block of its own";
    EXPECT_EQ(r.stride, c.width);
    i420_block block(c.width, c.height);
    reference_forward(original, block);
    EXPECT_EQ(seen.block, block.bytes) << "the block holds libyuv's forward conversion";

    // Every luma sample changed: the whole frame is converted back.
    invert_rows(seen_request{block.y(), c.width, c.height, c.width, ST_PIXEL_FORMAT_I420, c.flip});
    reference_back(block, expected);
    for (size_t p = 0; p < frame.bytes.size(); ++p)
        EXPECT_EQ(frame.bytes[p], expected.bytes[p]) << "plane " << p;
}

std::vector<frame_case> every_format_cases()
{
    std::vector<frame_case> cases;
    for (int32_t format = VIDEO_FORMAT_I420; format <= VIDEO_FORMAT_AYUV; ++format) {
        cases.push_back({format, 8, 4, 7, false});
        cases.push_back({format, 64, 6, 32, true});
    }
    // Odd sizes: chroma of (W + 1) / 2 by (H + 1) / 2 samples.
    for (int32_t format = VIDEO_FORMAT_I420; format <= VIDEO_FORMAT_AYUV; ++format) {
        if (!is_converted(format) && !is_four_two_zero(format))
            continue;
        for (auto size :
             {std::pair<uint32_t, uint32_t>{1, 1}, {3, 1}, {1, 3}, {5, 3}, {7, 5}, {33, 9}})
            cases.push_back({format, size.first, size.second, 5, format == VIDEO_FORMAT_BGRX});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Frames, EveryFormat, ::testing::ValuesIn(every_format_cases()), case_name);

// Packed 4:2:2 frames whose chroma is the same in both rows of each pair
// of rows lose nothing on the way through 4:2:0.
TEST(Conversions, PackedFramesWithPairedChromaComeBackByteForByte)
{
    for (int32_t format : {VIDEO_FORMAT_YVYU, VIDEO_FORMAT_YUY2, VIDEO_FORMAT_UYVY}) {
        test_frame frame(format, 16, 6, 12);
        frame.fill_random(uint32_t(format));
        // UYVY: chroma at even bytes
        const uint32_t chroma_phase = format == VIDEO_FORMAT_UYVY ? 0 : 1;
        for (uint32_t y = 1; y < frame.height; y += 2)
            for (uint32_t x = chroma_phase; x < frame.shape[0].row_bytes; x += 2)
                frame.row(0, y)[x] = frame.row(0, y - 1)[x];
        const test_frame original = frame;

        observation seen;
        test_steps::set_serve(observe_and_invert(seen, false));
        EXPECT_EQ(beautify_process_frame(format, frame.planes, frame.line, 16, 6, false), 0);
        test_steps::set_serve(nullptr);
        EXPECT_EQ(seen.served, 1);
        EXPECT_EQ(frame.bytes, original.bytes) << "format " << format;
    }
}

// YVYU carries YUY2's chroma bytes the other way round: the block still
// holds U in its U plane and V in its V plane, so colour edits act on the
// right channel, and the frame comes back in YVYU order.
TEST(Conversions, YvyuChromaLandsInItsOwnPlanesAndIsRestored)
{
    const uint32_t w = 8, h = 4;
    test_frame frame(VIDEO_FORMAT_YVYU, w, h, 4);
    frame.fill_random(3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w / 2; ++x) {
            frame.row(0, y)[4 * x + 1] = 200; // V
            frame.row(0, y)[4 * x + 3] = 40;  // U
        }
    const test_frame original = frame;

    observation seen;
    test_steps::set_serve(observe_and_invert(seen, false));
    EXPECT_EQ(beautify_process_frame(VIDEO_FORMAT_YVYU, frame.planes, frame.line, w, h, false), 0);
    test_steps::set_serve(nullptr);

    ASSERT_EQ(seen.block.size(), size_t(w * h * 3 / 2));
    const size_t a = w * h, b = 5 * a / 4;
    for (size_t i = a; i < b; ++i)
        EXPECT_EQ(seen.block[i], 40) << "U plane, byte " << i - a;
    for (size_t i = b; i < seen.block.size(); ++i)
        EXPECT_EQ(seen.block[i], 200) << "V plane, byte " << i - b;
    EXPECT_EQ(frame.bytes, original.bytes);
}

// A 4 x 2 frame goes through a 12-byte block: Y at 0, U at 8, V at 10,
// chroma rows of 2 samples.
TEST(Conversions, FourByTwoBlockLayout)
{
    test_frame frame(VIDEO_FORMAT_YUY2, 4, 2, 0);
    const uint8_t rows[2][8] = {{10, 100, 11, 200, 12, 101, 13, 201},
                                {20, 100, 21, 200, 22, 101, 23, 201}};
    std::memcpy(frame.row(0, 0), rows[0], 8);
    std::memcpy(frame.row(0, 1), rows[1], 8);

    observation seen;
    test_steps::set_serve(observe_and_invert(seen, false));
    EXPECT_EQ(beautify_process_frame(VIDEO_FORMAT_YUY2, frame.planes, frame.line, 4, 2, false), 0);
    test_steps::set_serve(nullptr);

    EXPECT_EQ(seen.request.stride, 4u);
    const std::vector<uint8_t> expected = {10, 11, 12, 13, 20, 21, 22, 23, 100, 101, 200, 201};
    EXPECT_EQ(seen.block, expected);
    EXPECT_EQ(std::vector<uint8_t>(frame.row(0, 0), frame.row(0, 0) + 8),
              std::vector<uint8_t>(rows[0], rows[0] + 8));
    EXPECT_EQ(std::vector<uint8_t>(frame.row(0, 1), frame.row(0, 1) + 8),
              std::vector<uint8_t>(rows[1], rows[1] + 8));
}

// I444 with one value in each chroma plane: luma back unchanged and each
// chroma plane back with its one value, every row at its own place.
TEST(Conversions, I444WithUniformChromaKeepsItsPlanes)
{
    const uint32_t w = 10, h = 6;
    test_frame frame(VIDEO_FORMAT_I444, w, h, 6);
    frame.fill_random(10);
    for (uint32_t y = 0; y < h; ++y) {
        std::memset(frame.row(1, y), 90, w);
        std::memset(frame.row(2, y), 170, w);
    }
    const test_frame original = frame;

    observation seen;
    test_steps::set_serve(observe_and_invert(seen, false));
    EXPECT_EQ(beautify_process_frame(VIDEO_FORMAT_I444, frame.planes, frame.line, w, h, false), 0);
    test_steps::set_serve(nullptr);
    EXPECT_EQ(frame.bytes, original.bytes);
}

// BGRX goes through 4:2:0: the fourth byte of a pixel the worker changed
// is rewritten, of the others kept; BGRA goes to the worker in place with
// its alpha untouched. AYUV's alpha bytes stay whatever the worker does.
TEST(Conversions, BgrxAlphaIsRewrittenOnlyWhereChangedBgraAndAyuvKeepTheirs)
{
    for (int32_t format : {VIDEO_FORMAT_BGRA, VIDEO_FORMAT_BGRX, VIDEO_FORMAT_AYUV})
        for (bool invert : {false, true}) {
            test_frame frame(format, 6, 4, 8);
            frame.fill_random(8);
            const uint32_t alpha_byte = 3; // B G R A, B G R X and V U Y A
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 6; ++x)
                    frame.row(0, y)[4 * x + alpha_byte] = 7;
            observation seen;
            test_steps::set_serve(observe_and_invert(seen, invert));
            EXPECT_EQ(beautify_process_frame(format, frame.planes, frame.line, 6, 4, false), 0);
            test_steps::set_serve(nullptr);
            EXPECT_EQ(seen.request.pixel_format, expected_code(format));
            // The test worker inverts BGRA's alpha with the rest of each pixel.
            const uint8_t alpha = !invert                       ? 7
                                  : format == VIDEO_FORMAT_BGRX ? 255
                                  : format == VIDEO_FORMAT_BGRA ? 7 ^ 0xff
                                                                : 7;
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 6; ++x)
                    EXPECT_EQ(frame.row(0, y)[4 * x + alpha_byte], alpha)
                        << "format " << format << (invert ? " inverted" : "");
            EXPECT_TRUE(frame.guards_intact());
        }
}

// A worker whose serving fails: the call still returns 0, the converted
// frame comes back as it was (the worker changed nothing), and the next
// frame is served.
TEST(Conversions, FailedServingLeavesTheFrameAsItWas)
{
    test_frame frame(VIDEO_FORMAT_YUY2, 8, 4, 4);
    frame.fill_random(44);
    const test_frame expected = frame;

    int attempts = 0;
    test_steps::set_serve([&attempts](const seen_request &) {
        ++attempts;
        throw std::runtime_error("serving failed");
    });
    EXPECT_EQ(beautify_process_frame(VIDEO_FORMAT_YUY2, frame.planes, frame.line, 8, 4, false), 0);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(frame.bytes, expected.bytes);

    observation seen;
    test_steps::set_serve(observe_and_invert(seen));
    EXPECT_EQ(beautify_process_frame(VIDEO_FORMAT_Y800, frame.planes, frame.line, 8, 4, false), 0);
    test_steps::set_serve(nullptr);
    EXPECT_EQ(seen.served, 1);
}

// One buffer with the planes where the SDK finds them from plane 0: U at
// line x height, V after (line + 1) / 2 x (height + 1) / 2 bytes of U; NV12
// pairs at line x height. I40A's alpha plane lies elsewhere, untouched.
struct sdk_layout_frame {
    sdk_layout_frame(int32_t format, uint32_t w, uint32_t h, uint32_t line)
    {
        const size_t luma = size_t(line) * h, chroma_rows = (h + 1) / 2;
        const uint32_t chroma_line = format == VIDEO_FORMAT_NV12 ? line : (line + 1) / 2;
        const size_t chroma = size_t(chroma_line) * chroma_rows;
        memory.assign(luma + (format == VIDEO_FORMAT_NV12 ? chroma : 2 * chroma), 0);
        for (size_t i = 0; i < memory.size(); ++i)
            memory[i] = uint8_t(i * 7 + 3);
        planes[0] = memory.data();
        planes[1] = memory.data() + luma;
        line_sizes[0] = line;
        line_sizes[1] = chroma_line;
        if (format != VIDEO_FORMAT_NV12) {
            planes[2] = planes[1] + chroma;
            line_sizes[2] = chroma_line;
        }
        if (format == VIDEO_FORMAT_I40A) {
            alpha.assign(size_t(w) * h, 0x5a);
            planes[3] = alpha.data();
            line_sizes[3] = w;
        }
    }
    std::vector<uint8_t> memory, alpha;
    uint8_t *planes[8] = {};
    uint32_t line_sizes[8] = {};
};

TEST(Conversions, FourTwoZeroFramesInTheSdkLayoutAreServedInPlace)
{
    for (int32_t format : {VIDEO_FORMAT_I420, VIDEO_FORMAT_NV12, VIDEO_FORMAT_I40A})
        for (auto size : {std::pair<uint32_t, uint32_t>{8, 4}, {33, 5}}) {
            const uint32_t w = size.first, h = size.second, line = w + 3;
            sdk_layout_frame frame(format, w, h, line);
            const sdk_layout_frame original = frame;
            observation seen;
            test_steps::set_serve(observe_and_invert(seen));
            EXPECT_EQ(beautify_process_frame(format, frame.planes, frame.line_sizes, w, h, false),
                      0);
            test_steps::set_serve(nullptr);
            SCOPED_TRACE("format " + std::to_string(format) + " " + std::to_string(w) + "x" +
                         std::to_string(h));
            EXPECT_EQ(seen.request.image, frame.memory.data());
            EXPECT_EQ(seen.request.stride, line);
            std::vector<uint8_t> expected = original.memory;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    expected[size_t(y) * line + x] ^= 0xff;
            EXPECT_EQ(frame.memory, expected);
            EXPECT_EQ(frame.alpha, original.alpha);
        }
}

// Inverts every chroma sample of a 4:2:0 request, found where the SDK
// finds it: I420 U at stride x height, V after it, rows of (stride + 1) / 2
// bytes; NV12 pairs at stride x height, rows of stride bytes.
void invert_chroma(const seen_request &r)
{
    const size_t luma = size_t(r.stride) * r.height;
    const uint32_t cw = (r.width + 1) / 2, ch = (r.height + 1) / 2;
    if (r.pixel_format == ST_PIXEL_FORMAT_I420) {
        const uint32_t cs = (r.stride + 1) / 2;
        for (uint32_t plane = 0; plane < 2; ++plane)
            for (uint32_t y = 0; y < ch; ++y)
                for (uint32_t x = 0; x < cw; ++x)
                    r.image[luma + size_t(plane) * cs * ch + size_t(y) * cs + x] ^= 0xff;
    } else if (r.pixel_format == ST_PIXEL_FORMAT_NV12) {
        for (uint32_t y = 0; y < ch; ++y)
            for (uint32_t x = 0; x < 2 * cw; ++x)
                r.image[luma + size_t(y) * r.stride + x] ^= 0xff;
    }
}

// Planes in buffers of their own (libobs aligns its planes, decoders keep
// them apart): the worker's chroma edits land in the frame's own chroma
// planes, and nothing outside their rows is written.
TEST(Conversions, ChromaEditsOfSeparatePlanesLandInTheFramesOwnPlanes)
{
    for (int32_t format : {VIDEO_FORMAT_I420, VIDEO_FORMAT_NV12, VIDEO_FORMAT_I40A})
        for (auto size : {std::pair<uint32_t, uint32_t>{8, 4}, {33, 5}}) {
            test_frame frame(format, size.first, size.second, 9);
            frame.fill_random(uint32_t(format));
            const test_frame original = frame;
            int served = 0;
            test_steps::set_serve([&served](const seen_request &r) {
                ++served;
                invert_chroma(r);
            });
            EXPECT_EQ(beautify_process_frame(format, frame.planes, frame.line, size.first,
                                             size.second, false),
                      0);
            test_steps::set_serve(nullptr);
            EXPECT_EQ(served, 1);
            test_frame expected = original;
            const int chroma_planes = format == VIDEO_FORMAT_NV12 ? 1 : 2;
            for (int p = 1; p <= chroma_planes; ++p)
                for (uint32_t y = 0; y < expected.shape[p].rows; ++y)
                    for (uint32_t x = 0; x < expected.shape[p].row_bytes; ++x)
                        expected.row(p, y)[x] ^= 0xff;
            for (size_t p = 0; p < frame.bytes.size(); ++p)
                EXPECT_EQ(frame.bytes[p], expected.bytes[p])
                    << "format " << format << " plane " << p;
        }
}

// A worker that changes a few samples of the 4:2:0 block: only the chroma
// samples (2 x 2 pixels) it touched come back changed; every other byte of
// the frame keeps its value, in every converted format, on random
// pictures that 4:2:0 cannot carry.
TEST(Conversions, OnlyTheChangedSamplesComeBackChanged)
{
    const uint32_t w = 21, h = 11;
    for (int32_t format = VIDEO_FORMAT_I420; format <= VIDEO_FORMAT_AYUV; ++format) {
        if (!is_converted(format))
            continue;
        SCOPED_TRACE("format " + std::to_string(format));
        test_frame frame(format, w, h, 6);
        frame.fill_random(uint32_t(format) * 7);
        const test_frame original = frame;
        // Luma (5, 3), a 4 x 4 luma box at (12, 4) and U of the chroma
        // sample (3, 5): chroma samples (2, 1), (6..7, 2..3) and (3, 5).
        test_steps::set_serve([](const seen_request &r) {
            r.image[3 * r.stride + 5] ^= 0x40;
            for (uint32_t y = 4; y < 8; ++y)
                for (uint32_t x = 12; x < 16; ++x)
                    r.image[y * r.stride + x] ^= 0x11;
            const uint32_t cs = (r.stride + 1) / 2;
            r.image[r.stride * r.height + 5 * cs + 3] ^= 0x08;
        });
        EXPECT_EQ(beautify_process_frame(format, frame.planes, frame.line, w, h, false), 0);
        test_steps::set_serve(nullptr);
        EXPECT_TRUE(frame.guards_intact());

        auto touched = [](uint32_t x, uint32_t y) {
            const uint32_t cx = x / 2, cy = y / 2;
            return (cx == 2 && cy == 1) || (cx >= 6 && cx <= 7 && cy >= 2 && cy <= 3) ||
                   (cx == 3 && cy == 5);
        };
        const frame_format_layout *layout = frame_format_layout_of(format);
        int changed_inside = 0;
        for (size_t p = 0; p < frame.shape.size(); ++p) {
            const frame_plane_shape &ps = layout->planes[p];
            const uint32_t pixel_bytes = ps.unit_bytes >> ps.x_shift; // bytes of one pixel
            for (uint32_t y = 0; y < frame.shape[p].rows; ++y)
                for (uint32_t i = 0; i < frame.shape[p].row_bytes; ++i) {
                    // The frame pixel this byte belongs to (its first one).
                    const uint32_t px = ps.x_shift ? (i / ps.unit_bytes) << ps.x_shift
                                                   : i / std::max(pixel_bytes, 1u);
                    const uint32_t py = y << ps.y_shift;
                    const uint8_t now = frame.row(int(p), y)[i];
                    const uint8_t was = original.bytes[p][size_t(y) * frame.line[p] + i];
                    if (touched(px, py) || (ps.y_shift && touched(px, py + 1)) ||
                        (ps.x_shift && touched(px + 1, py))) {
                        changed_inside += now != was;
                        continue;
                    }
                    ASSERT_EQ(now, was) << "plane " << p << " row " << y << " byte " << i;
                }
        }
        EXPECT_GT(changed_inside, 0);
        if (layout->alpha_plane >= 0) {
            EXPECT_EQ(frame.bytes[size_t(layout->alpha_plane)],
                      original.bytes[size_t(layout->alpha_plane)]);
        }
    }
}

// Where a frame pixel's luma byte lies in plane 0, for the converted
// formats that carry their luma samples unchanged; -1 for those whose
// luma is computed (BGRX, BGR3).
int luma_byte(int32_t format, uint32_t x)
{
    switch (format) {
    case VIDEO_FORMAT_YVYU:
    case VIDEO_FORMAT_YUY2:
        return int(2 * x);
    case VIDEO_FORMAT_UYVY:
        return int(2 * x + 1);
    case VIDEO_FORMAT_AYUV:
        return int(4 * x + 2);
    case VIDEO_FORMAT_BGRX:
    case VIDEO_FORMAT_BGR3:
        return -1;
    default:
        return int(x);
    }
}

// A staircase edit: in chroma row cy the worker changes the luma of chroma
// columns 3 to 3 + cy, a run with the same left edge as the row above and
// one column wider. Each row's run is one more changed sample; every one
// must come back, in every converted format: carried luma exactly as the
// worker left it, computed formats as libyuv's conversion of the served
// block, and every byte of the samples the worker left alone unchanged.
TEST(Conversions, EveryChangedSampleOfAStaircaseComesBack)
{
    const uint32_t w = 40, h = 24, first = 3;
    auto in_stairs = [](uint32_t x, uint32_t y) {
        const uint32_t cx = x / 2, cy = y / 2;
        return cx >= first && cx <= first + cy;
    };
    for (int32_t format = VIDEO_FORMAT_I420; format <= VIDEO_FORMAT_AYUV; ++format) {
        if (!is_converted(format))
            continue;
        SCOPED_TRACE("format " + std::to_string(format));
        test_frame frame(format, w, h, 4);
        frame.fill_random(uint32_t(format) * 13 + 1);
        const test_frame original = frame;
        i420_block served(w, h);
        test_steps::set_serve([&](const seen_request &r) {
            for (uint32_t y = 0; y < r.height; ++y)
                for (uint32_t x = 0; x < r.width; ++x)
                    if (in_stairs(x, y))
                        r.image[size_t(y) * r.stride + x] ^= 0x40;
            std::memcpy(served.bytes.data(), r.image, served.bytes.size());
        });
        EXPECT_EQ(beautify_process_frame(format, frame.planes, frame.line, w, h, false), 0);
        test_steps::set_serve(nullptr);
        EXPECT_TRUE(frame.guards_intact());
        test_frame converted = original;
        reference_back(served, converted);

        const frame_format_layout *layout = frame_format_layout_of(format);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const int at = luma_byte(format, x);
                if (at >= 0 && in_stairs(x, y)) {
                    ASSERT_EQ(
                        frame.row(0, y)[at],
                        uint8_t(original.bytes[0][size_t(y) * frame.line[0] + size_t(at)] ^ 0x40))
                        << "luma of pixel " << x << ", " << y;
                }
            }
        for (size_t p = 0; p < frame.shape.size(); ++p) {
            const frame_plane_shape &ps = layout->planes[p];
            const uint32_t pixel_bytes = std::max(ps.unit_bytes >> ps.x_shift, 1);
            for (uint32_t y = 0; y < frame.shape[p].rows; ++y)
                for (uint32_t i = 0; i < frame.shape[p].row_bytes; ++i) {
                    const uint32_t px =
                        ps.x_shift ? (i / ps.unit_bytes) << ps.x_shift : i / pixel_bytes;
                    const uint32_t py = y << ps.y_shift;
                    const size_t at = size_t(y) * frame.line[p] + i;
                    if (!in_stairs(px, py)) {
                        ASSERT_EQ(frame.bytes[p][at], original.bytes[p][at])
                            << "plane " << p << " row " << y << " byte " << i;
                    } else if (luma_byte(format, 0) < 0) {
                        ASSERT_EQ(frame.bytes[p][at], converted.bytes[p][at])
                            << "plane " << p << " row " << y << " byte " << i;
                    }
                }
        }
    }
}

struct slot_fields {
    uint8_t *image;
    uint32_t width, height, stride;
    int32_t pixel_format;
    bool flip, pending;
    bool operator==(const slot_fields &o) const
    {
        return image == o.image && width == o.width && height == o.height && stride == o.stride &&
               pixel_format == o.pixel_format && flip == o.flip && pending == o.pending;
    }
};

slot_fields read_slot(void)
{
    beautify_state_record &s = beautify_state;
    pthread_mutex_lock(&s.request_lock);
    slot_fields f{s.image, s.width, s.height, s.stride, s.pixel_format, s.flip, s.pending};
    pthread_mutex_unlock(&s.request_lock);
    return f;
}

// Format values without a row in the table are refused before anything
// is locked or touched; the slot keeps what it held.
TEST(Refusals, UnknownFormatValues)
{
    test_frame frame(VIDEO_FORMAT_BGRX, 8, 4, 4);
    frame.fill_random(5);
    const test_frame original = frame;
    const slot_fields before = read_slot();
    const int served = test_steps::serves.load();
    for (int32_t format : std::initializer_list<int32_t>{
             VIDEO_FORMAT_NONE, -1, VIDEO_FORMAT_I010, VIDEO_FORMAT_P010, VIDEO_FORMAT_I210,
             VIDEO_FORMAT_I412, VIDEO_FORMAT_YA2L, VIDEO_FORMAT_YA2L + 1, 30, INT32_MAX, INT32_MIN})
        EXPECT_EQ(beautify_process_frame(format, frame.planes, frame.line, 8, 4, true), -1)
            << "format " << format;
    EXPECT_EQ(test_steps::serves.load(), served);
    EXPECT_TRUE(read_slot() == before);
    EXPECT_EQ(frame.bytes, original.bytes);
}

// A frame whose block or rows cannot be represented is not handed over:
// 0, frame untouched, nothing served.
TEST(Refusals, FramesTooLargeToConvert)
{
    std::vector<uint8_t> memory(256, guard_byte);
    uint8_t *planes[8] = {memory.data(), memory.data(), memory.data()};
    struct big_case {
        int32_t format;
        uint32_t width, height, line0, line1;
    };
    const big_case cases[] = {
        {VIDEO_FORMAT_YUY2, 65536, 65536, 131072, 0}, // 4:2:0 block beyond 32 bits
        {VIDEO_FORMAT_I444, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0},
        {VIDEO_FORMAT_BGRX, 0x20000000u, 1, 0x80000000u, 0}, // BGRX row beyond int
        {VIDEO_FORMAT_UYVY, 1000, 1000, 0x80000000u, 0},     // line size beyond int
        {VIDEO_FORMAT_I444, 100, 100, 100, 0x80000000u},     // I444 chroma line size beyond int
    };
    const int served = test_steps::serves.load();
    for (const big_case &c : cases) {
        uint32_t line_sizes[8] = {c.line0, c.line1, c.line1};
        EXPECT_EQ(beautify_process_frame(c.format, planes, line_sizes, c.width, c.height, false), 0)
            << "format " << c.format << " " << c.width << "x" << c.height;
    }
    EXPECT_EQ(test_steps::serves.load(), served);
    EXPECT_EQ(memory, std::vector<uint8_t>(256, guard_byte));
}

// An empty frame is handed over and nothing is written.
TEST(Refusals, EmptyConvertedFrameIsServedWithoutWrites)
{
    for (auto size : {std::pair<uint32_t, uint32_t>{0, 0}, {0, 4}, {4, 0}}) {
        std::vector<uint8_t> memory(64, guard_byte);
        uint8_t *planes[8] = {memory.data(), memory.data(), memory.data()};
        uint32_t line_sizes[8] = {16, 16, 16};
        observation seen;
        test_steps::set_serve(observe_and_invert(seen, false));
        EXPECT_EQ(beautify_process_frame(VIDEO_FORMAT_YUY2, planes, line_sizes, size.first,
                                         size.second, false),
                  0);
        test_steps::set_serve(nullptr);
        EXPECT_EQ(seen.served, 1);
        EXPECT_EQ(memory, std::vector<uint8_t>(64, guard_byte));
    }
}

} // namespace
