// Hostile frame descriptions over every format value from -1 to 30: line
// sizes shorter than a row, odd and tiny sizes, widths and heights around
// 2^14, 2^15 and 2^16, planes in buffers of their own, null planes and
// arrays, sizes at the limits. Every plane lies in a
// buffer of exactly the described size that ends at an inaccessible page,
// so any read or write past it faults. Each frame is either served (by a
// worker that changes nothing, so it comes back bit for bit) or returned
// untouched without reaching the worker.
#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "beautify_interface.h"
#include "conversion_limits.h"
#include "host_frame.h"
#include "test_steps.h"
#include "started_engine.h"

namespace
{

const auto *environment = ::testing::AddGlobalTestEnvironment(new started_engine);

// The formats the engine serves: libobs's 8-bit formats. Written from the
// formats themselves, not from the engine's table.
bool served_format(int32_t format)
{
    return format >= VIDEO_FORMAT_I420 && format <= VIDEO_FORMAT_AYUV;
}

// Planes the engine needs: every plane but an alpha-only one.
bool needed_plane(int32_t format, int plane)
{
    const bool alpha_plane = (format == VIDEO_FORMAT_I40A || format == VIDEO_FORMAT_I42A ||
                              format == VIDEO_FORMAT_YUVA) &&
                             plane == 3;
    return !alpha_plane;
}

bool has_layout(int32_t format)
{
    uint32_t row = 0, rows = 0;
    return host_frame_plane_shape(format, 1, 1, 0, &row, &rows);
}

// The most rows the conversions of a frame of this format in buffers of
// its own take.
uint32_t rows_limit(int32_t format)
{
    format_row row{};
    if (!format_table_lookup(format, &row))
        return UINT32_MAX;
    const bool apart = row.path == frame_path::in_place && row.used_planes > 1;
    return conversion_limits_of(format, apart ? frame_path::copied : row.path).rows;
}

enum class outcome { served, untouched_0, refused_minus_1 };

struct hostile_case {
    std::string what;
    int32_t format;
    uint32_t width, height;
    std::vector<int32_t> line_delta; // added to each plane's row bytes
    int null_plane;                  // -1: none
    bool null_planes_array, null_line_sizes_array;
    outcome expected;
};

void PrintTo(const hostile_case &c, std::ostream *os)
{
    *os << c.what << ", format " << c.format << ", " << c.width << "x" << c.height;
}

std::vector<hostile_case> hostile_cases()
{
    std::vector<hostile_case> cases;
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {2, 2}, {3, 5},  {33, 4}, {16, 4},
                                                   {7, 1}, {1, 6}, {64, 3}, {65, 2}};
    for (int32_t format = -1; format <= 30; ++format) {
        uint32_t row = 0, rows = 0;
        int planes = 0;
        while (host_frame_plane_shape(format, 4, 4, planes, &row, &rows))
            ++planes;
        // Values libobs does not know are tried with a one-plane frame.
        const bool known = planes > 0;
        const int32_t frame_format = format;
        const outcome refused =
            served_format(format) ? outcome::untouched_0 : outcome::refused_minus_1;
        const outcome exact = served_format(format) ? outcome::served : outcome::refused_minus_1;
        const int count = known ? planes : 1;
        for (auto size : sizes) {
            const std::string at = std::to_string(size.first) + "x" + std::to_string(size.second);
            cases.push_back({"exact line sizes " + at, frame_format, size.first, size.second,
                             std::vector<int32_t>(count, 0), -1, false, false, exact});
            cases.push_back({"padded line sizes " + at, frame_format, size.first, size.second,
                             std::vector<int32_t>(count, 5), -1, false, false, exact});
            for (int p = 0; p < count; ++p) {
                std::vector<int32_t> short_line(count, 0);
                short_line[p] = -1;
                const outcome o = needed_plane(format, p) ? refused : exact;
                cases.push_back({"plane " + std::to_string(p) + " one byte short " + at,
                                 frame_format, size.first, size.second, short_line, -1, false,
                                 false, o});
                // An NV12 frame without plane 1 hands its pairs over in
                // plane 0.
                const bool in_plane_zero = format == VIDEO_FORMAT_NV12 && p == 1;
                cases.push_back({"plane " + std::to_string(p) + " null " + at, frame_format,
                                 size.first, size.second, std::vector<int32_t>(count, 0), p, false,
                                 false, in_plane_zero ? exact : o});
            }
        }
        // Wide and tall frames around the powers of two where libyuv's
        // fixed-point positions run out.
        for (uint32_t power : {1u << 14, 1u << 15, 1u << 16})
            for (uint32_t n : {power - 1, power, power + 1}) {
                const std::string at = std::to_string(n);
                cases.push_back({"wide " + at, frame_format, n, 3, std::vector<int32_t>(count, 0),
                                 -1, false, false, exact});
                const outcome tall = n <= rows_limit(format) ? exact : refused;
                cases.push_back({"tall 3x" + at, frame_format, 3, n, std::vector<int32_t>(count, 0),
                                 -1, false, false, tall});
            }
        cases.push_back({"null plane array", frame_format, 8, 4, std::vector<int32_t>(count, 0), -1,
                         true, false, refused});
        cases.push_back({"null line-size array", frame_format, 8, 4, std::vector<int32_t>(count, 0),
                         -1, false, true, refused});
    }
    return cases;
}

class HostileFrames : public ::testing::TestWithParam<hostile_case>
{
};

TEST_P(HostileFrames, AreServedOrReturnedUntouched)
{
    const hostile_case c = GetParam();
    const int32_t layout_format = has_layout(c.format) ? c.format : VIDEO_FORMAT_Y800;
    host_frame frame;
    uint32_t lines[host_frame_max_planes] = {};
    for (size_t p = 0; p < c.line_delta.size(); ++p) {
        uint32_t row = 0, rows = 0;
        ASSERT_TRUE(host_frame_plane_shape(layout_format, c.width, c.height, int(p), &row, &rows));
        lines[p] = uint32_t(int64_t(row) + c.line_delta[p]);
    }
    ASSERT_TRUE(host_frame_guarded(&frame, layout_format, c.width, c.height, lines));
    host_frame_fill(&frame, uint32_t(c.format * 31 + c.width));
    const std::vector<uint8_t> before = host_frame_bytes(frame);
    if (c.null_plane >= 0)
        frame.planes[c.null_plane] = nullptr;

    const int served_before = test_steps::serves.load();
    const int32_t result = beautify_process_frame(
        c.format, c.null_planes_array ? nullptr : frame.planes,
        c.null_line_sizes_array ? nullptr : frame.line_sizes, c.width, c.height, false);
    const int served = test_steps::serves.load() - served_before;
    if (c.null_plane >= 0)
        frame.planes[c.null_plane] = frame.guarded[c.null_plane].data;

    switch (c.expected) {
    case outcome::served:
        EXPECT_EQ(result, 0);
        EXPECT_EQ(served, 1);
        break;
    case outcome::untouched_0:
        EXPECT_EQ(result, 0);
        EXPECT_EQ(served, 0);
        break;
    case outcome::refused_minus_1:
        EXPECT_EQ(result, -1);
        EXPECT_EQ(served, 0);
        break;
    }
    EXPECT_EQ(host_frame_bytes(frame), before) << "the worker changed nothing";
}

std::string case_name(const ::testing::TestParamInfo<hostile_case> &info)
{
    std::string name = "format" + std::to_string(info.param.format) + "_" + info.param.what;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFrames, ::testing::ValuesIn(hostile_cases()), case_name);

// Sizes beyond what the conversions can represent: refused before any
// byte is touched, whatever the line sizes claim.
TEST(HostileLimits, RowsAndBlocksBeyondTheirTypes)
{
    guarded_buffer memory{};
    ASSERT_TRUE(guarded_buffer_alloc(4096, &memory));
    uint8_t *planes[host_frame_max_planes] = {memory.data, memory.data, memory.data, memory.data};
    struct limit_case {
        int32_t format;
        uint32_t width, height, line;
    };
    const limit_case cases[] = {
        {VIDEO_FORMAT_BGRX, 0x20000000u, 1, 0x80000000u}, // row beyond int
        {VIDEO_FORMAT_YUY2, 65536, 65536, 131072},        // 4:2:0 block beyond 32 bits
        {VIDEO_FORMAT_RGBA, 0x80000000u, 1, UINT32_MAX},  // width beyond int
        {VIDEO_FORMAT_Y800, 16, 0x80000000u, 16},         // height beyond int
        {VIDEO_FORMAT_I444, 0xffffffffu, 0xffffffffu, 0xffffffffu},
    };
    std::fill(memory.data, memory.data + memory.size, 0x3c);
    const int served_before = test_steps::serves.load();
    for (const limit_case &c : cases) {
        const uint32_t lines[host_frame_max_planes] = {c.line, c.line, c.line, c.line};
        EXPECT_EQ(beautify_process_frame(c.format, planes, lines, c.width, c.height, false), 0)
            << "format " << c.format << " " << c.width << "x" << c.height;
    }
    EXPECT_EQ(test_steps::serves.load(), served_before);
    for (size_t i = 0; i < memory.size; ++i)
        ASSERT_EQ(memory.data[i], 0x3c) << "byte " << i;
    guarded_buffer_free(&memory);
}

// I420, NV12 and I40A frames whose planes lie where the SDK looks, in one
// buffer of exactly their size: handed over in place, nothing read or
// written beyond it.
TEST(HostileLimits, FourTwoZeroFramesInOneExactBufferAreServedInPlace)
{
    for (int32_t format : {VIDEO_FORMAT_I420, VIDEO_FORMAT_NV12, VIDEO_FORMAT_I40A})
        for (auto size : {std::pair<uint32_t, uint32_t>{1, 1}, {33, 5}, {16, 4}}) {
            const uint32_t w = size.first, h = size.second, line = w + (w & 1);
            const uint32_t chroma_rows = (h + 1) / 2;
            const uint32_t chroma_line = format == VIDEO_FORMAT_NV12 ? line : (line + 1) / 2;
            const size_t chroma = size_t(chroma_line) * chroma_rows;
            guarded_buffer memory{};
            ASSERT_TRUE(guarded_buffer_alloc(
                size_t(line) * h + (format == VIDEO_FORMAT_NV12 ? chroma : 2 * chroma), &memory));
            guarded_buffer alpha{};
            ASSERT_TRUE(guarded_buffer_alloc(size_t(w) * h, &alpha));
            uint8_t *planes[host_frame_max_planes] = {memory.data, memory.data + size_t(line) * h,
                                                      memory.data + size_t(line) * h + chroma,
                                                      alpha.data};
            uint32_t lines[host_frame_max_planes] = {line, chroma_line, chroma_line, w};
            if (format == VIDEO_FORMAT_NV12)
                planes[2] = planes[3] = nullptr;
            uint8_t *seen = nullptr;
            test_steps::set_serve([&seen](const seen_request &r) {
                seen = r.image;
                invert_rows(r);
            });
            EXPECT_EQ(beautify_process_frame(format, planes, lines, w, h, false), 0);
            test_steps::set_serve(nullptr);
            EXPECT_EQ(seen, memory.data) << "format " << format << " " << w << "x" << h;
            guarded_buffer_free(&alpha);
            guarded_buffer_free(&memory);
        }
}

// I420, NV12 and I40A frames handed over in plane 0 alone, their chroma
// after the luma where the SDK looks for it, in one buffer of exactly that
// size: their further planes null, or their line sizes 0 (the planes then
// point at buffers of no bytes). Served in place from plane 0, chroma
// included; I40A's alpha plane is not touched.
TEST(HostileLimits, FourTwoZeroFramesInPlaneZeroAloneAreServedInPlace)
{
    for (int32_t format : {VIDEO_FORMAT_I420, VIDEO_FORMAT_NV12, VIDEO_FORMAT_I40A})
        for (bool null_planes : {true, false})
            for (auto size : {std::pair<uint32_t, uint32_t>{1, 1}, {33, 5}, {16, 4}, {7, 2}}) {
                const uint32_t w = size.first, h = size.second;
                const bool nv12 = format == VIDEO_FORMAT_NV12;
                const uint32_t line = nv12 ? w + (w & 1) : w;
                const seen_request layout{
                    nullptr, w, h, line, nv12 ? ST_PIXEL_FORMAT_NV12 : ST_PIXEL_FORMAT_I420, false};
                const size_t chroma = size_t(nv12 ? line : 2 * ((line + 1) / 2)) * ((h + 1) / 2);
                SCOPED_TRACE(std::to_string(format) + " " + std::to_string(w) + "x" +
                             std::to_string(h) + (null_planes ? " null planes" : " line sizes 0"));
                guarded_buffer memory{}, alpha{}, empty{};
                ASSERT_TRUE(guarded_buffer_alloc(size_t(line) * h + chroma, &memory));
                ASSERT_TRUE(guarded_buffer_alloc(size_t(w) * h, &alpha));
                ASSERT_TRUE(guarded_buffer_alloc(0, &empty));
                for (size_t i = 0; i < memory.size; ++i)
                    memory.data[i] = uint8_t(i * 7 + 3);
                std::fill(alpha.data, alpha.data + alpha.size, 0x5a);
                std::vector<uint8_t> expected(memory.data, memory.data + memory.size);
                seen_request on_copy = layout;
                on_copy.image = expected.data();
                invert_image(on_copy);

                uint8_t *further = null_planes ? nullptr : empty.data;
                uint8_t *planes[host_frame_max_planes] = {
                    memory.data, further, nv12 ? nullptr : further,
                    format == VIDEO_FORMAT_I40A ? alpha.data : nullptr};
                uint32_t lines[host_frame_max_planes] = {line, 0, 0, w};
                if (null_planes)
                    lines[1] = lines[2] = (line + 1) / 2; // not read
                uint8_t *seen = nullptr;
                test_steps::set_serve([&seen](const seen_request &r) {
                    seen = r.image;
                    invert_image(r);
                });
                EXPECT_EQ(beautify_process_frame(format, planes, lines, w, h, false), 0);
                test_steps::set_serve(nullptr);
                EXPECT_EQ(seen, memory.data);
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), memory.data));
                for (size_t i = 0; i < alpha.size; ++i)
                    ASSERT_EQ(alpha.data[i], 0x5a) << "alpha byte " << i;
                guarded_buffer_free(&empty);
                guarded_buffer_free(&alpha);
                guarded_buffer_free(&memory);
            }
}

} // namespace
