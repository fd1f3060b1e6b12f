// Whole-image adjustments in the colour model: contrast on luma and
// saturation on chroma. A colour image gets them through each pixel's Y, U
// and V, the changes going back onto its colour channels, so that it looks
// as its YUV counterpart does.
#include <cstring>

#include "beautify_internal.h"

namespace face_beautify
{

// Replaces each sample in place by its entry in lut, which must cover all 256 byte values.
// Counting width * channels samples takes interleaved planes through the same table, and the bytes
// of a row past them are left alone.
static void lut_plane(plane p, const uint8_t *lut)
{
    for (int y = 0; y < p.height; ++y) {
        uint8_t *row = p.data + static_cast<ptrdiff_t>(y) * p.stride;
        const int n = p.width * p.channels;
        for (int x = 0; x < n; ++x)
            row[x] = lut[row[x]];
    }
}

void adjust_whole_yuv(const beautifier *b, plane y, plane u, plane v)
{
    if (b->contrast_active)
        lut_plane(y, b->contrast_lut);
    // A null u leaves the chroma as it is; a null v means u is the only chroma plane to map.
    if (b->saturation_active && u.data) {
        lut_plane(u, b->saturation_lut);
        if (v.data)
            lut_plane(v, b->saturation_lut);
    }
}

template <int RS, int BS> static void adjust_rgba(const beautifier *b, plane px)
{
    // The tables as changes: a neutral table gives no change.
    int dy[256], dc[256];
    for (int i = 0; i < 256; ++i) {
        dy[i] = b->contrast_active ? b->contrast_lut[i] - i : 0;
        dc[i] = b->saturation_active ? b->saturation_lut[i] - i : 0;
    }
    for (int y = 0; y < px.height; ++y) {
        uint8_t *row = px.data + static_cast<ptrdiff_t>(y) * px.stride;
        for (int x = 0; x < px.width; ++x) {
            uint32_t p;
            std::memcpy(&p, row + 4 * x, 4);
            const int R = (p >> RS) & 255, G = (p >> 8) & 255, B = (p >> BS) & 255;
            p = model_changed_word<RS, BS>(p, dy[model_luma(R, G, B)], dc[model_u(R, G, B)],
                                           dc[model_v(R, G, B)]);
            std::memcpy(row + 4 * x, &p, 4);
        }
    }
}

GLOWCAM_BEAUTIFY_HOT void adjust_whole_rgba(const beautifier *b, plane px, int r_index, int b_index)
{
    (void)b_index;
    if (!b->contrast_active && !b->saturation_active)
        return;
    if (r_index == 0)
        adjust_rgba<0, 16>(b, px);
    else
        adjust_rgba<16, 0>(b, px);
}

} // namespace face_beautify
