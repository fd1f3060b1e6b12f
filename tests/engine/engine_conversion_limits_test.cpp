// The sizes libyuv's conversions cannot take, in every format value from 1
// to 21: a frame at each limit is served, and comes back converted through
// the whole of its path, since the worker changes every sample; one past
// the limit it is refused with 0 before it reaches the worker, every byte
// untouched. The limits come from conversion_limits.h. Every plane lies in
// a buffer of exactly its described size that ends at an inaccessible page;
// for line sizes and planes of gigabytes only the bytes of their rows (or
// none) are ever touched, so that the mappings stay sparse.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "beautify_interface.h"
#include "conversion_limits.h"
#include "frame_layout.h"
#include "host_frame.h"
#include "test_steps.h"

namespace
{

// The bytes of a row a test writes and compares: whole rows but those of
// frames gigabytes wide.
constexpr uint32_t touched_row_bytes = 1u << 20;

// The path a frame in buffers of its own takes: a 4:2:0 frame whose
// planes lie apart is copied.
bool path_apart(int32_t format, frame_path *path)
{
    format_row row{};
    if (!format_table_lookup(format, &row))
        return false;
    *path = row.path == frame_path::in_place && row.used_planes > 1 ? frame_path::copied : row.path;
    return true;
}

// A frame in guarded buffers whose rows may lie far apart: only the bytes
// of each row are written and compared.
struct sparse_frame {
    int32_t format;
    uint32_t width, height;
    int planes = 0;
    uint8_t *data[host_frame_max_planes] = {};
    uint32_t line_sizes[host_frame_max_planes] = {};
    uint32_t row_bytes[host_frame_max_planes] = {}, rows[host_frame_max_planes] = {};
    guarded_buffer memory[host_frame_max_planes] = {};

    // Line sizes: `line` for every plane, or each plane's row bytes when 0.
    bool make(int32_t f, uint32_t w, uint32_t h, uint32_t line)
    {
        format = f, width = w, height = h;
        const frame_format_layout *layout = frame_format_layout_of(f);
        if (!layout)
            return false;
        planes = layout->plane_count;
        for (int p = 0; p < planes; ++p) {
            const uint64_t row = frame_plane_row_bytes(layout->planes[p], w);
            row_bytes[p] = uint32_t(row);
            rows[p] = uint32_t(frame_plane_rows(layout->planes[p], h));
            line_sizes[p] = line ? line : uint32_t(row);
            if (!guarded_buffer_alloc(size_t(line_sizes[p]) * rows[p], &memory[p]))
                return false;
            data[p] = memory[p].data;
        }
        return true;
    }
    ~sparse_frame()
    {
        for (guarded_buffer &m : memory)
            guarded_buffer_free(&m);
    }
    // Writes (fill) or gathers the rows' bytes; `rows_touched` rows at the
    // start and end of each plane (all when 0).
    std::vector<uint8_t> rows_of(bool fill, uint32_t rows_touched = 0)
    {
        std::vector<uint8_t> out;
        uint32_t x = uint32_t(format) * 2654435761u + width;
        for (int p = 0; p < planes; ++p)
            for (uint32_t r = 0; r < rows[p]; ++r) {
                if (rows_touched && r >= rows_touched && r + rows_touched < rows[p])
                    continue;
                uint8_t *row = data[p] + size_t(r) * line_sizes[p];
                const uint32_t n = std::min(row_bytes[p], touched_row_bytes);
                for (uint32_t i = 0; i < n; ++i) {
                    if (fill) {
                        x = x * 1103515245u + 12345u;
                        row[i] = uint8_t(x >> 16);
                    }
                    out.push_back(row[i]);
                }
            }
        return out;
    }
    int32_t submit()
    {
        return beautify_process_frame(format, data, line_sizes, width, height, false);
    }
};

std::string what(int32_t format, uint32_t w, uint32_t h, uint32_t line)
{
    const frame_format_layout *layout = frame_format_layout_of(format);
    return std::string(layout ? layout->name : "?") + " " + std::to_string(w) + "x" +
           std::to_string(h) + (line ? " line " + std::to_string(line) : "");
}

// Served through the whole path: the worker inverted every sample, so the
// frame's rows changed, and a format that carries its luma in plane 0
// unchanged has exactly the inverted luma there.
void expect_served_through(sparse_frame &f, const std::vector<uint8_t> &before, int serves_before)
{
    EXPECT_EQ(test_steps::serves.load(), serves_before + 1);
    const std::vector<uint8_t> after = f.rows_of(false);
    EXPECT_NE(after, before);
    format_row row{};
    ASSERT_TRUE(format_table_lookup(f.format, &row));
    if (row.luma_step == 1 || row.path != frame_path::converted) {
        // Plane 0's rows come first in both.
        const uint32_t n = std::min(f.row_bytes[0], touched_row_bytes);
        for (size_t i = 0; i < size_t(n) * f.rows[0]; ++i)
            ASSERT_EQ(after[i], uint8_t(~before[i])) << "plane 0 byte " << i;
    }
}

void expect_untouched(sparse_frame &f, int32_t result, const std::vector<uint8_t> &before,
                      int serves_before, uint32_t rows_touched = 0)
{
    EXPECT_EQ(result, 0);
    EXPECT_EQ(test_steps::serves.load(), serves_before);
    EXPECT_EQ(f.rows_of(false, rows_touched), before);
}

class ConversionLimits : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        test_steps::set_serve([](const seen_request &r) { invert_image(r); });
    }
    static void TearDownTestSuite() { test_steps::set_serve(nullptr); }
};

// Rows: the scaler's 16.16 positions, in narrow frames that take its
// general paths (odd widths) and even ones.
TEST_F(ConversionLimits, RowsAtTheLimitAreServedAndOnePastRefused)
{
    for (int32_t format = VIDEO_FORMAT_I420; format <= frame_format_last; ++format)
        for (uint32_t w : {3u, 16u})
            for (uint32_t h : {conversion_scaled_rows_max, conversion_scaled_rows_max + 1}) {
                SCOPED_TRACE(what(format, w, h, 0));
                sparse_frame f;
                ASSERT_TRUE(f.make(format, w, h, 0));
                const std::vector<uint8_t> before = f.rows_of(true);
                const int serves = test_steps::serves.load();
                frame_path path;
                if (!path_apart(format, &path)) {
                    EXPECT_EQ(f.submit(), -1) << "10 and 12 bits are refused";
                    EXPECT_EQ(f.rows_of(false), before);
                    continue;
                }
                const int32_t result = f.submit();
                if (h <= conversion_limits_of(format, path).rows) {
                    EXPECT_EQ(result, 0);
                    expect_served_through(f, before, serves);
                } else {
                    expect_untouched(f, result, before, serves);
                }
            }
}

// Widths: the scaler's columns go to 64-bit positions from 2^15 on, and
// no other call has a limit short of BGR3's row buffers. Wide frames around
// 2^15 and 2^16, odd and even, come back through the whole of their path.
TEST_F(ConversionLimits, WideFramesAreServed)
{
    for (int32_t format = VIDEO_FORMAT_I420; format <= VIDEO_FORMAT_AYUV; ++format)
        for (uint32_t power : {1u << 15, 1u << 16})
            for (uint32_t w : {power - 1, power, power + 1})
                for (uint32_t h : {2u, 3u}) {
                    SCOPED_TRACE(what(format, w, h, 0));
                    sparse_frame f;
                    ASSERT_TRUE(f.make(format, w, h, 0));
                    const std::vector<uint8_t> before = f.rows_of(true);
                    const int serves = test_steps::serves.load();
                    EXPECT_EQ(f.submit(), 0);
                    expect_served_through(f, before, serves);
                }
}

// Line sizes: libyuv's two-row steps. Every plane's line size at the limit
// and one past it; formats whose path steps one row at a time are served
// both times.
TEST_F(ConversionLimits, LineSizesAtTheLimitAreServedAndOnePastRefused)
{
    for (int32_t format = VIDEO_FORMAT_I420; format <= frame_format_last; ++format) {
        frame_path path;
        if (!path_apart(format, &path))
            continue;
        const uint32_t limit = conversion_limits_of(format, path).line_size;
        for (uint32_t line :
             {conversion_paired_line_size_max, conversion_paired_line_size_max + 1}) {
            SCOPED_TRACE(what(format, 4, 2, line));
            sparse_frame f;
            ASSERT_TRUE(f.make(format, 4, 2, line));
            const std::vector<uint8_t> before = f.rows_of(true);
            const int serves = test_steps::serves.load();
            const int32_t result = f.submit();
            if (line <= limit) {
                EXPECT_EQ(result, 0);
                expect_served_through(f, before, serves);
            } else {
                expect_untouched(f, result, before, serves);
            }
        }
    }
}

// The smallest width at which a plane of a frame of `height` rows holds
// more bytes than `limit`.
uint32_t width_past(int32_t format, uint32_t height, uint64_t limit)
{
    const frame_format_layout *layout = frame_format_layout_of(format);
    auto most = [&](uint32_t w) {
        uint64_t bytes = 0;
        for (int p = 0; p < layout->plane_count; ++p)
            bytes = std::max(bytes, frame_plane_row_bytes(layout->planes[p], w) *
                                        frame_plane_rows(layout->planes[p], height));
        return bytes;
    };
    uint32_t lo = 1, hi = UINT32_MAX / 4;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (most(mid) > limit)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Planes of more bytes than an int holds, and BGR3 rows wider than
// RGB24ToI420's row buffers: refused untouched. At these limits a frame
// takes gigabytes of samples and of scratch block, more than a test run
// may touch; the frames one row short and one pixel narrower are left out.
TEST_F(ConversionLimits, PlanesBeyondAnIntAndWideBgr3RowsAreRefusedUntouched)
{
    const uint32_t h = conversion_scaled_rows_max;
    for (int32_t format = VIDEO_FORMAT_I420; format <= VIDEO_FORMAT_AYUV; ++format) {
        frame_path path;
        ASSERT_TRUE(path_apart(format, &path));
        if (conversion_limits_of(format, path).plane_bytes == UINT64_MAX)
            continue; // in place: no libyuv call
        const uint32_t w = width_past(format, h, conversion_plane_bytes_max);
        SCOPED_TRACE(what(format, w, h, 0));
        sparse_frame f;
        ASSERT_TRUE(f.make(format, w, h, 0));
        const std::vector<uint8_t> before = f.rows_of(true, 1);
        const int serves = test_steps::serves.load();
        expect_untouched(f, f.submit(), before, serves, 1);
    }
    const uint32_t w = conversion_rgb24_width_max + 1;
    SCOPED_TRACE(what(VIDEO_FORMAT_BGR3, w, 1, 0));
    sparse_frame f;
    ASSERT_TRUE(f.make(VIDEO_FORMAT_BGR3, w, 1, 0));
    ASSERT_LE(uint64_t(f.line_sizes[0]), conversion_paired_line_size_max);
    const std::vector<uint8_t> before = f.rows_of(true);
    const int serves = test_steps::serves.load();
    expect_untouched(f, f.submit(), before, serves);
}

} // namespace
