// Colour regions (BGRA, RGBA) to YUV 4:2:0 for the tone edits and their
// changes back onto the colour channels. BT.601 full range, the same integer
// weights both ways. Pixels are read and written as 32-bit words so that the
// loops vectorise; RS and BS are the bit shifts of red and blue in a word.
#include <algorithm>
#include <cstring>

#include "beautify_internal.h"

namespace face_beautify
{

namespace
{

inline int clamp_byte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

inline uint32_t word_at(const uint8_t *p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// The record is read into locals first: its fields could alias the bytes
// written, which would keep the loops from vectorising.
template <int RS, int BS> void to_yuv420(const uint8_t *px, const region_yuv &yuv)
{
    const int w = yuv.w;
    for (int y = 0; y < yuv.h; ++y) {
        const uint8_t *__restrict row = px + static_cast<ptrdiff_t>(y) * 4 * w;
        uint8_t *__restrict out = yuv.y + static_cast<ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const uint32_t p = word_at(row + 4 * x);
            const int R = (p >> RS) & 255, G = (p >> 8) & 255, B = (p >> BS) & 255;
            out[x] = static_cast<uint8_t>((77 * R + 150 * G + 29 * B + 128) >> 8);
        }
    }
    // Chroma from the block's mean colour; a block cut by the region's odd
    // edge takes its pixels twice.
    for (int cy = 0; cy < yuv.ch; ++cy) {
        const int y0 = 2 * cy, y1 = std::min(y0 + 1, yuv.h - 1);
        const uint8_t *r0 = px + static_cast<ptrdiff_t>(y0) * 4 * yuv.w;
        const uint8_t *r1 = px + static_cast<ptrdiff_t>(y1) * 4 * yuv.w;
        uint8_t *u = yuv.u + static_cast<ptrdiff_t>(cy) * yuv.cw;
        uint8_t *v = yuv.v + static_cast<ptrdiff_t>(cy) * yuv.cw;
        auto block = [&](int cx, int a, int b) {
            const uint32_t p[4] = {word_at(r0 + a), word_at(r0 + b), word_at(r1 + a),
                                   word_at(r1 + b)};
            int R = 0, G = 0, B = 0;
            for (uint32_t q : p) {
                R += (q >> RS) & 255;
                G += (q >> 8) & 255;
                B += (q >> BS) & 255;
            }
            const int l = (77 * R + 150 * G + 29 * B + 512) >> 10;
            u[cx] =
                static_cast<uint8_t>(clamp_byte(128 + (((((B + 2) >> 2) - l) * 144 + 128) >> 8)));
            v[cx] =
                static_cast<uint8_t>(clamp_byte(128 + (((((R + 2) >> 2) - l) * 183 + 128) >> 8)));
        };
        const int whole = w / 2;
        for (int cx = 0; cx < whole; ++cx)
            block(cx, 8 * cx, 8 * cx + 4);
        if (whole < yuv.cw)
            block(whole, 8 * whole, 8 * whole);
    }
    std::memcpy(yuv.y0, yuv.y, static_cast<size_t>(yuv.w) * yuv.h);
    std::memcpy(yuv.u0, yuv.u, static_cast<size_t>(yuv.cw) * yuv.ch);
    std::memcpy(yuv.v0, yuv.v, static_cast<size_t>(yuv.cw) * yuv.ch);
}

// A pixel with its luma and chroma changes; no change gives the same word.
template <int RS, int BS> inline uint32_t changed(uint32_t p, int dy, int du, int dv)
{
    const int R = clamp_byte(static_cast<int>((p >> RS) & 255) + dy + ((359 * dv + 128) >> 8));
    const int G =
        clamp_byte(static_cast<int>((p >> 8) & 255) + dy - ((88 * du + 183 * dv + 128) >> 8));
    const int B = clamp_byte(static_cast<int>((p >> BS) & 255) + dy + ((454 * du + 128) >> 8));
    const uint32_t keep = ~((255u << RS) | (255u << 8) | (255u << BS));
    return (p & keep) | static_cast<uint32_t>(R) << RS | static_cast<uint32_t>(G) << 8 |
           static_cast<uint32_t>(B) << BS;
}

template <int RS, int BS> void changes_back(const region_yuv &yuv, uint8_t *px)
{
    const int w = yuv.w, cw = yuv.cw, pairs = w / 2;
    for (int y = 0; y < yuv.h; ++y) {
        const ptrdiff_t c_row = static_cast<ptrdiff_t>(y / 2) * cw;
        const uint8_t *__restrict Y = yuv.y + static_cast<ptrdiff_t>(y) * w;
        const uint8_t *__restrict Y0 = yuv.y0 + static_cast<ptrdiff_t>(y) * w;
        const uint8_t *__restrict U = yuv.u + c_row, *__restrict U0 = yuv.u0 + c_row;
        const uint8_t *__restrict V = yuv.v + c_row, *__restrict V0 = yuv.v0 + c_row;
        uint8_t *__restrict row = px + static_cast<ptrdiff_t>(y) * 4 * w;
        for (int c = 0; c < pairs; ++c) {
            const int du = U[c] - U0[c], dv = V[c] - V0[c];
            for (int k = 0; k < 2; ++k) {
                const int x = 2 * c + k;
                const uint32_t p = changed<RS, BS>(word_at(row + 4 * x), Y[x] - Y0[x], du, dv);
                std::memcpy(row + 4 * x, &p, 4);
            }
        }
        if (pairs < cw) {
            const int x = 2 * pairs;
            const uint32_t p = changed<RS, BS>(word_at(row + 4 * x), Y[x] - Y0[x],
                                               U[pairs] - U0[pairs], V[pairs] - V0[pairs]);
            std::memcpy(row + 4 * x, &p, 4);
        }
    }
}

} // namespace

GLOWCAM_BEAUTIFY_HOT void rgba_to_yuv420(const uint8_t *px, int ri, int bi, const region_yuv &yuv)
{
    (void)bi;
    if (ri == 0)
        to_yuv420<0, 16>(px, yuv);
    else
        to_yuv420<16, 0>(px, yuv);
}

GLOWCAM_BEAUTIFY_HOT void yuv420_changes_to_rgba(const region_yuv &yuv, int ri, int bi, uint8_t *px)
{
    (void)bi;
    if (ri == 0)
        changes_back<0, 16>(yuv, px);
    else
        changes_back<16, 0>(yuv, px);
}

} // namespace face_beautify
