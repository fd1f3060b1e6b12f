/*
 * Reduces a grey plane to small byte arrays by point sampling and measures how far two such arrays
 * differ. Thumbnails cover the whole plane in coarse cells, some of which a comparison can skip;
 * looks lay a grid over a box that may be turned. Both read pixels through one bounds-checked
 * helper. Two arrays are comparable only when the same function made them.
 */
#include "plane_look.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

uint8_t sample(const gray_view &image, long x, long y)
{
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return 0;
    return image.data[y * static_cast<long>(image.stride) + x];
}

} // namespace

void plane_thumbnail(const gray_view &image, uint8_t *thumb)
{
    constexpr int taps = thumb_side * thumb_taps;
    for (int cy = 0; cy < thumb_side; ++cy)
        for (int cx = 0; cx < thumb_side; ++cx) {
            int sum = 0;
            for (int ty = 0; ty < thumb_taps; ++ty) {
                // Taps sit in the middle of their share of the plane: for a height of 480, 32 taps
                // fall on rows 7, 22, 37 and so on to 472, so none leaves the plane.
                const long y =
                    (static_cast<long>(cy * thumb_taps + ty) * 2 + 1) * image.height / (2 * taps);
                for (int tx = 0; tx < thumb_taps; ++tx) {
                    const long x = (static_cast<long>(cx * thumb_taps + tx) * 2 + 1) * image.width /
                                   (2 * taps);
                    sum += sample(image, x, y);
                }
            }
            // Adding half of 16 rounds to the nearest level: a sum of 24 gives 2, and the largest,
            // 4080, gives 255.
            thumb[cy * thumb_side + cx] = static_cast<uint8_t>((sum + thumb_taps * thumb_taps / 2) /
                                                               (thumb_taps * thumb_taps));
        }
}

float thumbnail_difference(const uint8_t *a, const uint8_t *b)
{
    int sum = 0;
    for (int i = 0; i < thumb_cells; ++i)
        sum += std::abs(a[i] - b[i]);
    return static_cast<float>(sum) / thumb_cells;
}

int thumbnail_largest_difference(const uint8_t *a, const uint8_t *b, const bool *skip)
{
    int most = 0;
    for (int i = 0; i < thumb_cells; ++i)
        if (!skip[i])
            most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

void thumbnail_cover(const fit_box &box, int32_t width, int32_t height, bool *cells)
{
    // The box's angle plays no part. On a plane 640 wide, a box from 100 to 200 grows to 50 to 250
    // and covers columns 0 to 3.
    const float gx = (box.right - box.left) / 2, gy = (box.bottom - box.top) / 2;
    auto cell = [](float v, int32_t size) {
        return std::max(0, std::min(thumb_side - 1,
                                    static_cast<int>(v * thumb_side / static_cast<float>(size))));
    };
    const int x0 = cell(box.left - gx, width), x1 = cell(box.right + gx, width);
    const int y0 = cell(box.top - gy, height), y1 = cell(box.bottom + gy, height);
    // Cells are set but never cleared, so the caller must start from a cleared array and can mark
    // several boxes in it.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            cells[y * thumb_side + x] = true;
}

void box_look(const gray_view &image, const fit_box &box, uint8_t *look)
{
    const float bw = box.right - box.left, bh = box.bottom - box.top;
    const float cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    const float ca = std::cos(box.angle), sa = std::sin(box.angle);
    for (int gy = 0; gy < look_side; ++gy) {
        const float v = ((static_cast<float>(gy) + 0.5f) / look_side - 0.5f) * bh;
        for (int gx = 0; gx < look_side; ++gx) {
            const float u = ((static_cast<float>(gx) + 0.5f) / look_side - 0.5f) * bw;
            // Turns the offset (u, v) about the box centre; since y grows downwards, a positive
            // angle turns clockwise on screen.
            const long x = std::lround(cx + ca * u - sa * v);
            const long y = std::lround(cy + sa * u + ca * v);
            look[gy * look_side + gx] = sample(image, x, y);
        }
    }
}

float look_change(const uint8_t *a, const uint8_t *b)
{
    int sum = 0;
    for (int i = 0; i < look_samples; ++i)
        sum += std::abs(a[i] - b[i]);
    return static_cast<float>(sum) / look_samples;
}

namespace
{

// Below this variance (grey levels squared) a look is nearly flat: a
// camera's noise alone would decide its correlation.
constexpr float flat_variance = 64.0f;

void moments(const uint8_t *look, float *mean, float *variance)
{
    // 256 squares of at most 255 add up to 16646400, below 2^24, so both sums stay exact in a
    // float.
    float sum = 0, sum2 = 0;
    for (int i = 0; i < look_samples; ++i) {
        sum += look[i];
        sum2 += static_cast<float>(look[i]) * look[i];
    }
    *mean = sum / look_samples;
    *variance = std::max(0.0f, sum2 / look_samples - *mean * *mean);
}

} // namespace

float look_likeness(const uint8_t *a, const uint8_t *b)
{
    float ma, va, mb, vb;
    moments(a, &ma, &va);
    moments(b, &mb, &vb);
    if (va < flat_variance || vb < flat_variance) {
        // Flat looks: alike when both are flat and of about one brightness.
        const bool both_flat = va < flat_variance && vb < flat_variance;
        return both_flat && std::fabs(ma - mb) < 16.0f ? 1.0f : 0.0f;
    }
    float cross = 0;
    for (int i = 0; i < look_samples; ++i)
        cross += (a[i] - ma) * (b[i] - mb);
    // Both variances are at least 64 here, so the divisor cannot be zero.
    return cross / look_samples / std::sqrt(va * vb);
}

bool look_textured(const uint8_t *look)
{
    float mean, variance;
    moments(look, &mean, &variance);
    // A lower bar than flat_variance: a look of variance 30 is textured here, yet flat to
    // look_likeness.
    return variance > 16.0f;
}
