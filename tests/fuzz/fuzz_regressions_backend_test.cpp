// Backend inputs the fuzzers once found faults with, replayed in every
// build: the beautifier on a real photograph under a real GL context.
#include <vector>

#include <gtest/gtest.h>

#include "beautify_support.h"

using namespace bt;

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

} // namespace
