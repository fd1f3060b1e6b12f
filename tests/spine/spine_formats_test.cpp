// Frames of every format through the started engine, with test worker
// steps that record the request and change the pixels they are handed.
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <obs.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "spine_steps.h"
#include "test_frame.h"

static_assert(VIDEO_FORMAT_I420 == 1 && VIDEO_FORMAT_NV12 == 2 && VIDEO_FORMAT_YVYU == 3 &&
                  VIDEO_FORMAT_YUY2 == 4 && VIDEO_FORMAT_UYVY == 5 && VIDEO_FORMAT_RGBA == 6 &&
                  VIDEO_FORMAT_BGRA == 7 && VIDEO_FORMAT_BGRX == 8 && VIDEO_FORMAT_Y800 == 9 &&
                  VIDEO_FORMAT_I444 == 10,
              "the frames below use libobs's format values");

namespace
{

class started_engine : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        ASSERT_EQ(beautify_start(), 0);
        wait_until_ready();
    }
    void TearDown() override
    {
        beautify_stop();
        wait_for_worker_end();
    }
};

const auto *environment = ::testing::AddGlobalTestEnvironment(new started_engine);

bool is_converted(int32_t format)
{
    return format == 3 || format == 4 || format == 5 || format == 8 || format == 10;
}

int32_t expected_code(int32_t format)
{
    static const int32_t codes[] = {-1, 1, 2, 1, 1, 1, 6, 4, 1, 0, 1};
    return codes[format];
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
        if (r.pixel_format == 1 && r.stride == r.width) {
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
// changes included), and nothing written outside the rows.
TEST_P(EveryFormat, HandsOverAndReturnsTheFrame)
{
    const frame_case c = GetParam();
    test_frame frame(c.format, c.width, c.height, c.padding);
    frame.fill_random(c.format * 131 + c.width);
    const test_frame original = frame;
    uint8_t *planes[8] = {frame.planes[0], frame.planes[1], frame.planes[2]};
    uint32_t line_sizes[8] = {frame.line[0], frame.line[1], frame.line[2]};
    if (!is_converted(c.format)) {
        // Only plane 0 and line size 0 go to the worker.
        planes[1] = planes[2] = nullptr;
        line_sizes[1] = line_sizes[2] = UINT32_MAX;
    }

    observation seen;
    spine_steps::set_serve(observe_and_invert(seen));
    ASSERT_EQ(beautify_process_frame(c.format, planes, line_sizes, c.width, c.height, c.flip), 0);
    spine_steps::set_serve(nullptr);

    ASSERT_EQ(seen.served, 1);
    const seen_request &r = seen.request;
    EXPECT_EQ(r.pixel_format, expected_code(c.format));
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.flip, c.flip);
    EXPECT_TRUE(frame.guards_intact());

    if (!is_converted(c.format)) {
        EXPECT_EQ(r.image, frame.planes[0]);
        EXPECT_EQ(r.stride, frame.line[0]);
        test_frame expected = original;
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

    test_frame expected = original;
    invert_rows(seen_request{block.y(), c.width, c.height, c.width, 1, c.flip});
    reference_back(block, expected);
    for (size_t p = 0; p < frame.bytes.size(); ++p)
        EXPECT_EQ(frame.bytes[p], expected.bytes[p]) << "plane " << p;
}

std::vector<frame_case> every_format_cases()
{
    std::vector<frame_case> cases;
    for (int32_t format = 1; format <= 10; ++format) {
        cases.push_back({format, 8, 4, 7, false});
        cases.push_back({format, 64, 6, 32, true});
    }
    // Odd sizes: chroma of (W + 1) / 2 by (H + 1) / 2 samples.
    for (int32_t format : {3, 4, 5, 8, 10})
        for (auto size :
             {std::pair<uint32_t, uint32_t>{1, 1}, {3, 1}, {1, 3}, {5, 3}, {7, 5}, {33, 9}})
            cases.push_back({format, size.first, size.second, 5, format == 8});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Frames, EveryFormat, ::testing::ValuesIn(every_format_cases()), case_name);

// Packed 4:2:2 frames whose chroma is the same in both rows of each pair
// of rows lose nothing on the way through 4:2:0.
TEST(Conversions, PackedFramesWithPairedChromaComeBackByteForByte)
{
    for (int32_t format : {3, 4, 5}) {
        test_frame frame(format, 16, 6, 12);
        frame.fill_random(uint32_t(format));
        const uint32_t chroma_phase = format == 5 ? 0 : 1; // UYVY: chroma at even bytes
        for (uint32_t y = 1; y < frame.height; y += 2)
            for (uint32_t x = chroma_phase; x < frame.shape[0].row_bytes; x += 2)
                frame.row(0, y)[x] = frame.row(0, y - 1)[x];
        const test_frame original = frame;

        observation seen;
        spine_steps::set_serve(observe_and_invert(seen, false));
        EXPECT_EQ(beautify_process_frame(format, frame.planes, frame.line, 16, 6, false), 0);
        spine_steps::set_serve(nullptr);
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
    test_frame frame(3, w, h, 4);
    frame.fill_random(3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w / 2; ++x) {
            frame.row(0, y)[4 * x + 1] = 200; // V
            frame.row(0, y)[4 * x + 3] = 40;  // U
        }
    const test_frame original = frame;

    observation seen;
    spine_steps::set_serve(observe_and_invert(seen, false));
    EXPECT_EQ(beautify_process_frame(3, frame.planes, frame.line, w, h, false), 0);
    spine_steps::set_serve(nullptr);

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
    test_frame frame(4, 4, 2, 0);
    const uint8_t rows[2][8] = {{10, 100, 11, 200, 12, 101, 13, 201},
                                {20, 100, 21, 200, 22, 101, 23, 201}};
    std::memcpy(frame.row(0, 0), rows[0], 8);
    std::memcpy(frame.row(0, 1), rows[1], 8);

    observation seen;
    spine_steps::set_serve(observe_and_invert(seen, false));
    EXPECT_EQ(beautify_process_frame(4, frame.planes, frame.line, 4, 2, false), 0);
    spine_steps::set_serve(nullptr);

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
    test_frame frame(10, w, h, 6);
    frame.fill_random(10);
    for (uint32_t y = 0; y < h; ++y) {
        std::memset(frame.row(1, y), 90, w);
        std::memset(frame.row(2, y), 170, w);
    }
    const test_frame original = frame;

    observation seen;
    spine_steps::set_serve(observe_and_invert(seen, false));
    EXPECT_EQ(beautify_process_frame(10, frame.planes, frame.line, w, h, false), 0);
    spine_steps::set_serve(nullptr);
    EXPECT_EQ(frame.bytes, original.bytes);
}

// BGRX goes through 4:2:0 and its fourth byte is rewritten; BGRA goes to
// the worker in place with its alpha untouched.
TEST(Conversions, BgrxAlphaIsRewrittenBgraIsNot)
{
    for (int32_t format : {7, 8}) {
        test_frame frame(format, 6, 4, 8);
        frame.fill_random(8);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 6; ++x)
                frame.row(0, y)[4 * x + 3] = 7;
        observation seen;
        spine_steps::set_serve(observe_and_invert(seen, false));
        EXPECT_EQ(beautify_process_frame(format, frame.planes, frame.line, 6, 4, false), 0);
        spine_steps::set_serve(nullptr);
        EXPECT_EQ(seen.request.pixel_format, format == 7 ? 4 : 1);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 6; ++x)
                EXPECT_EQ(frame.row(0, y)[4 * x + 3], format == 7 ? 7 : 255);
        EXPECT_TRUE(frame.guards_intact());
    }
}

// A worker whose serving fails: the call still returns 0, the converted
// frame still gets its back conversion, and the next frame is served.
TEST(Conversions, FailedServingStillConvertsBack)
{
    test_frame frame(4, 8, 4, 4);
    frame.fill_random(44);
    test_frame expected = frame;
    i420_block block(8, 4);
    reference_forward(expected, block);
    reference_back(block, expected);

    int attempts = 0;
    spine_steps::set_serve([&attempts](const seen_request &) {
        ++attempts;
        throw std::runtime_error("serving failed");
    });
    EXPECT_EQ(beautify_process_frame(4, frame.planes, frame.line, 8, 4, false), 0);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(frame.bytes, expected.bytes);

    observation seen;
    spine_steps::set_serve(observe_and_invert(seen));
    EXPECT_EQ(beautify_process_frame(9, frame.planes, frame.line, 8, 4, false), 0);
    spine_steps::set_serve(nullptr);
    EXPECT_EQ(seen.served, 1);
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
    beautify_state_t &s = beautify_state;
    pthread_mutex_lock(&s.request_lock);
    slot_fields f{s.image, s.width, s.height, s.stride, s.pixel_format, s.flip, s.pending};
    pthread_mutex_unlock(&s.request_lock);
    return f;
}

// Format values without a row in the table are refused before anything
// is locked or touched; the slot keeps what it held.
TEST(Refusals, UnknownFormatValues)
{
    test_frame frame(8, 8, 4, 4);
    frame.fill_random(5);
    const test_frame original = frame;
    const slot_fields before = read_slot();
    const int served = spine_steps::serves.load();
    for (int32_t format : {0, -1, 11, 12, 21, INT32_MAX, INT32_MIN})
        EXPECT_EQ(beautify_process_frame(format, frame.planes, frame.line, 8, 4, true), -1)
            << "format " << format;
    EXPECT_EQ(spine_steps::serves.load(), served);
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
        {4, 65536, 65536, 131072, 0}, // 4:2:0 block beyond 32 bits
        {10, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0},
        {8, 0x20000000u, 1, 0x80000000u, 0}, // BGRX row beyond int
        {5, 1000, 1000, 0x80000000u, 0},     // line size beyond int
        {10, 100, 100, 100, 0x80000000u},    // I444 chroma line size beyond int
    };
    const int served = spine_steps::serves.load();
    for (const big_case &c : cases) {
        uint32_t line_sizes[8] = {c.line0, c.line1, c.line1};
        EXPECT_EQ(beautify_process_frame(c.format, planes, line_sizes, c.width, c.height, false), 0)
            << "format " << c.format << " " << c.width << "x" << c.height;
    }
    EXPECT_EQ(spine_steps::serves.load(), served);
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
        spine_steps::set_serve(observe_and_invert(seen, false));
        EXPECT_EQ(beautify_process_frame(4, planes, line_sizes, size.first, size.second, false), 0);
        spine_steps::set_serve(nullptr);
        EXPECT_EQ(seen.served, 1);
        EXPECT_EQ(memory, std::vector<uint8_t>(64, guard_byte));
    }
}

} // namespace
