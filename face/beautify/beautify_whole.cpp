// Whole-image adjustments: contrast on luma (or each colour channel) and
// saturation on chroma (or the colour channels' distance from their luma).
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

void adjust_whole_rgba(const beautifier *b, plane px, int r_index, int b_index)
{
    if (!b->contrast_active && !b->saturation_active)
        return;
    // Saturation factor in 1/256 steps.
    const int k = static_cast<int>(256.0f * (1.0f + 0.8f * b->value[P_SATURATION]) + 0.5f);
    for (int y = 0; y < px.height; ++y) {
        uint8_t *p = px.data + static_cast<ptrdiff_t>(y) * px.stride;
        for (int x = 0; x < px.width; ++x, p += 4) {
            int r = p[r_index], g = p[1], bl = p[b_index];
            if (b->contrast_active) {
                r = b->contrast_lut[r];
                g = b->contrast_lut[g];
                bl = b->contrast_lut[bl];
            }
            if (b->saturation_active) {
                // The weights add up to 256, so a grey pixel's l is its own value and saturation
                // does not change it.
                const int l = (77 * r + 150 * g + 29 * bl + 128) >> 8;
                // Division truncates towards zero, so the half added takes the sign of the
                // difference. With l = 100 and k = 358, 150 becomes 170 and 50 becomes 30, the
                // same distance either way.
                r = l + (((r - l) * k + (r >= l ? 128 : -128)) / 256);
                g = l + (((g - l) * k + (g >= l ? 128 : -128)) / 256);
                bl = l + (((bl - l) * k + (bl >= l ? 128 : -128)) / 256);
                r = r < 0 ? 0 : (r > 255 ? 255 : r);
                g = g < 0 ? 0 : (g > 255 ? 255 : g);
                bl = bl < 0 ? 0 : (bl > 255 ? 255 : bl);
            }
            p[r_index] = static_cast<uint8_t>(r);
            p[1] = static_cast<uint8_t>(g);
            p[b_index] = static_cast<uint8_t>(bl);
        }
    }
}

} // namespace face_beautify
