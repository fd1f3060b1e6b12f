// Backend inputs the fuzzers once found faults with, replayed in every
// build: the beautifier on a real photograph under a real GL context.
#include <vector>

#include <gtest/gtest.h>

#include "beautify_support.h"

using namespace beautify_test;

namespace
{

// A strength so small that 1 + 5 x rounds to 1: whitening divided its lift
// by log(1) = 0, every tone became NaN and its conversion to a byte was
// undefined (in practice a black picture). Tiny values must act as the
// nothing they are; none may reach undefined arithmetic.
TEST(BackendRegressions, VanishingStrengthsChangeNothing)
{
    const photo &p = load_photo("astronaut.png");
    ASSERT_GT(p.faces.face_count, 0);
    const std::vector<uint8_t> original = make_frame(p.bgr, 2, 0).bytes;
    for (const param_info &q : params)
        for (float v : {1e-9f, 1e-30f, 1e-45f}) {
            beautifier b;
            b.set(q.id, v);
            frame f = make_frame(p.bgr, 2, 0);
            EXPECT_EQ(b.run(f, p.faces), 0) << q.name << " " << v;
            EXPECT_EQ(f.bytes, original) << q.name << " " << v;
        }
}

// I420 with an odd line size or an odd height: the beautifier took its
// chroma planes as stride / 2 bytes a row and height / 2 rows, where the
// boundary (and the engine's scratch block) puts them at (stride + 1) / 2
// and (height + 1) / 2: saturation wrote between the chroma rows and into
// the wrong plane. Every chroma sample now gets the same mapping, and
// nothing between the rows changes.
TEST(BackendRegressions, OddI420LayoutsKeepChromaWhereTheBoundaryPutsIt)
{
    struct {
        int w, h, stride;
    } cases[] = {{52, 3, 57}, {52, 4, 57}, {51, 5, 51}, {33, 7, 40}};
    for (const auto &c : cases) {
        const int cs = (c.stride + 1) / 2, cw = (c.w + 1) / 2, ch = (c.h + 1) / 2;
        frame f;
        f.code = 1;
        f.width = c.w;
        f.height = c.h;
        f.stride = c.stride;
        const size_t luma = static_cast<size_t>(c.stride) * c.h,
                     chroma = static_cast<size_t>(cs) * ch;
        f.bytes.assign(luma + 2 * chroma, 0xEE);
        auto at = [&](size_t plane_start, int stride, int x, int y) -> uint8_t & {
            return f.bytes[plane_start + static_cast<size_t>(y) * stride + x];
        };
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                at(0, c.stride, x, y) = 100;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                at(luma, cs, x, y) = 200;
                at(luma + chroma, cs, x, y) = 60;
            }
        const std::vector<uint8_t> before = f.bytes;
        gc_human_action none{};
        none.magic = GC_RECORD_MAGIC;
        none.width = c.w;
        none.height = c.h;
        beautifier b;
        b.set(SATURATION, 1.0f);
        ASSERT_EQ(b.run(f, none), 0);
        const uint8_t u = at(luma, cs, 0, 0), v = at(luma + chroma, cs, 0, 0);
        EXPECT_GT(u, 200);
        EXPECT_LT(v, 60);
        for (size_t i = 0; i < f.bytes.size(); ++i) {
            const bool in_luma = i < luma && static_cast<int>(i % c.stride) < c.w;
            const size_t ci = i < luma ? 0 : (i - luma) % chroma;
            const bool in_chroma = i >= luma && static_cast<int>(ci % cs) < cw;
            const uint8_t want =
                in_luma ? 100 : (in_chroma ? (i < luma + chroma ? u : v) : before[i]);
            ASSERT_EQ(f.bytes[i], want)
                << c.w << "x" << c.h << " stride " << c.stride << ", byte " << i;
        }
    }
}

} // namespace
