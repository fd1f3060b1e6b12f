// The canvas scaling gives the same canvas byte for byte whichever row
// passes the processor runs (the build's own target's or AVX2's), for
// shrinking regions of many shapes, and each canvas pixel is the mean of
// the source area it covers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "canvas_scale.h"

namespace
{

constexpr int canvas_side = 256;
constexpr int widest_source = 3840;

struct shape {
    int sw, sh, dw, dh;
};

// 16:9, 4:3 and portrait frames into the 256 canvas, a crop, odd sizes,
// one row and one column.
const shape shapes[] = {
    {1920, 1080, 256, 144}, {1440, 1080, 256, 192}, {1080, 1920, 144, 256}, {3840, 2160, 256, 144},
    {1001, 777, 255, 197},  {600, 600, 128, 128},   {3000, 200, 256, 17},   {257, 256, 256, 255},
    {800, 1, 256, 1},       {1, 900, 1, 256},
};

std::vector<uint8_t> scaled(const std::vector<uint8_t> &src, const shape &s,
                            const canvas_row_passes *passes)
{
    canvas_scratch scratch;
    EXPECT_TRUE(canvas_scratch_make(&scratch, widest_source, canvas_side));
    scratch.passes = passes;
    std::vector<uint8_t> dst(size_t(s.dw) * s.dh);
    canvas_scale(src.data(), s.sw, s.sw, s.sh, dst.data(), s.dw, s.dw, s.dh, &scratch);
    return dst;
}

TEST(CanvasScale, SameCanvasOnEveryProcessor)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    const canvas_row_passes *best = canvas_row_passes_best();
    ASSERT_NE(best, nullptr);
    for (const shape &s : shapes) {
        std::vector<uint8_t> src(size_t(s.sw) * s.sh);
        for (uint8_t &v : src)
            v = static_cast<uint8_t>(byte(rng));
        const std::vector<uint8_t> base = scaled(src, s, canvas_row_passes_baseline());
        EXPECT_EQ(scaled(src, s, best), base)
            << s.sw << "x" << s.sh << " to " << s.dw << "x" << s.dh;
        // Each pixel the mean of its source area (within rounding).
        const double fx = double(s.sw) / s.dw, fy = double(s.sh) / s.dh;
        for (int oy = 0; oy < s.dh; oy += 7)
            for (int ox = 0; ox < s.dw; ox += 5) {
                double sum = 0, area = 0;
                for (int y = int(oy * fy); y < s.sh && y < (oy + 1) * fy; ++y)
                    for (int x = int(ox * fx); x < s.sw && x < (ox + 1) * fx; ++x) {
                        const double w =
                            (std::min((oy + 1) * fy, y + 1.0) - std::max(oy * fy, double(y))) *
                            (std::min((ox + 1) * fx, x + 1.0) - std::max(ox * fx, double(x)));
                        sum += w * src[size_t(y) * s.sw + x];
                        area += w;
                    }
                ASSERT_NEAR(base[size_t(oy) * s.dw + ox], sum / area, 1.0)
                    << s.sw << "x" << s.sh << " pixel " << ox << "," << oy;
            }
    }
}

} // namespace
