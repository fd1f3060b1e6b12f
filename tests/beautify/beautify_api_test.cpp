// Creation, parameters and argument checks of the beautifier.
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "beautify_support.h"

using namespace beautify_test;

namespace
{

// Checks the beautifier through its C interface: creation depends on a current GL context,
// parameters are refused by id or clamped by value, and bad frame arguments are turned down.
// Effects are judged by comparing whole frames byte for byte, with the unprocessed photo as the
// neutral reference.
TEST(BeautifyCreate, FailsCleanlyWithoutCurrentContext)
{
    // A thread of its own has no context current.
    st_result_t rc = 0;
    // The handle starts non-null, so the null check below proves that a failed create clears it.
    st_handle_t h = reinterpret_cast<st_handle_t>(1);
    std::thread([&] { rc = st_mobile_beautify_create(&h); }).join();
    EXPECT_NE(rc, 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(st_mobile_beautify_create(nullptr), 0);
}

TEST(BeautifyCreate, SucceedsWithCurrentContextAndNotAfterRelease)
{
    ASSERT_TRUE(make_gl_current());
    st_handle_t h = nullptr;
    EXPECT_EQ(st_mobile_beautify_create(&h), 0);
    EXPECT_NE(h, nullptr);
    // The handle is destroyed while its context is still current, before release_gl takes that
    // away.
    st_mobile_beautify_destroy(h);

    release_gl();
    h = reinterpret_cast<st_handle_t>(1);
    EXPECT_NE(st_mobile_beautify_create(&h), 0);
    EXPECT_EQ(h, nullptr);
    // Restores the current context that this test took away, so the thread does not go on without
    // one.
    ASSERT_TRUE(make_gl_current());
}

TEST(BeautifyParams, EveryKnownIdIsAcceptedAndUnknownIdsRefused)
{
    beautifier b;
    ASSERT_NE(b.h, nullptr);
    for (const param_info &p : params)
        EXPECT_EQ(st_mobile_beautify_setparam(b.h, p.id, 0.5f), 0) << p.name;
    for (int id : {0, -1, 13, 16, 19, 36, 1000})
        EXPECT_NE(st_mobile_beautify_setparam(b.h, id, 1.0f), 0) << id;
    EXPECT_NE(st_mobile_beautify_setparam(nullptr, SMOOTH, 1.0f), 0);
}

// Refused ids must leave no trace: after four of them are set to 1.0, the frame has to come out
// unchanged. This also shows that a beautifier with no accepted parameter leaves an NV12 frame as
// it was.
TEST(BeautifyParams, UnknownIdsChangeNothing)
{
    const photo &p = astronaut();
    ASSERT_GT(p.faces.face_count, 0);
    beautifier b;
    for (int id : {0, 13, 19, 36})
        st_mobile_beautify_setparam(b.h, id, 1.0f);
    frame f = make_frame(p.bgr, ST_PIXEL_FORMAT_NV12, 0);
    // The copy is needed because run writes its result into the frame itself.
    const std::vector<uint8_t> before = f.bytes;
    EXPECT_EQ(b.run(f, p.faces), 0);
    EXPECT_EQ(f.bytes, before);
}

// Output of a fresh beautifier with one parameter set, on NV12.
std::vector<uint8_t> output_with(int id, float v, int code = 2)
{
    const photo &p = astronaut();
    // A new beautifier and a new frame for each call keep settings from carrying over between two
    // outputs that are compared.
    beautifier b;
    b.set(id, v);
    frame f = make_frame(p.bgr, code, 0);
    b.run(f, p.faces);
    return f.bytes;
}

// NaN compares false with every bound, so a clamp built on comparisons alone can let it through.
// Here it must act like no setting at all.
TEST(BeautifyParams, NanIsNeutralForEveryParameter)
{
    const photo &p = astronaut();
    const std::vector<uint8_t> original = make_frame(p.bgr, ST_PIXEL_FORMAT_NV12, 0).bytes;
    for (const param_info &q : params)
        EXPECT_EQ(output_with(q.id, std::numeric_limits<float>::quiet_NaN()), original) << q.name;
}

// Two values for one parameter that must give identical output.
struct clamp_case {
    int id;
    float given, same_as;
};

// Clamping is seen through its effect: CHIN_LENGTH at -7 must give the same bytes as at -1, and
// SMOOTH at infinity the same as at 1.
TEST(BeautifyParams, OutOfRangeValuesAreClamped)
{
    const photo &p = astronaut();
    const std::vector<uint8_t> original = make_frame(p.bgr, ST_PIXEL_FORMAT_NV12, 0).bytes;
    const float inf = std::numeric_limits<float>::infinity();
    const clamp_case cases[] = {
        {SMOOTH, 5.0f, 1.0f},       {SMOOTH, inf, 1.0f},       {WHITEN, 1000.0f, 1.0f},
        {ENLARGE_EYE, 2.5f, 1.0f},  {CHIN_LENGTH, 7.0f, 1.0f}, {CHIN_LENGTH, -7.0f, -1.0f},
        {CHIN_LENGTH, -inf, -1.0f}, {CONTRAST, 3.0f, 1.0f},
    };
    for (const clamp_case &c : cases)
        EXPECT_EQ(output_with(c.id, c.given), output_with(c.id, c.same_as))
            << c.id << " " << c.given;
    // One-way parameters below their range are neutral.
    for (int id : {SMOOTH, WHITEN, REDDEN, ENLARGE_EYE, SHRINK_FACE, CONTRAST})
        EXPECT_EQ(output_with(id, -1.0f), original) << id;
    // A two-way parameter really goes both ways.
    EXPECT_NE(output_with(CHIN_LENGTH, -1.0f), output_with(CHIN_LENGTH, 1.0f));
    // Needed beside the check above: if negative values were neutral, -1 and 1 would still differ
    // from each other.
    EXPECT_NE(output_with(CHIN_LENGTH, -1.0f), original);
}

TEST(BeautifyProcess, RefusesBadArguments)
{
    beautifier b;
    const photo &p = astronaut();
    frame f = make_frame(p.bgr, ST_PIXEL_FORMAT_BGRA, 0);
    st_mobile_human_action_t rec;
    record_to_sdk(p.faces, &rec);
    auto call = [&](st_handle_t h, uint8_t *img, int fmt, int w, int hgt, int stride, int rot,
                    int fmt_out) {
        return st_mobile_beautify_process_buffer(h, img, fmt, w, hgt, stride, rot, &rec, img,
                                                 fmt_out, nullptr);
    };
    const int w = f.width, h = f.height, s = f.stride;
    const int bgra = ST_PIXEL_FORMAT_BGRA, none = ST_ROTATE_NONE;
    const int no_code = 3, no_rotation = 7; // values the boundary does not define
    // The accepted call comes first as the baseline; the calls after it spoil its arguments, so a
    // refusal can be laid to what was changed.
    EXPECT_EQ(call(b.h, f.data(), bgra, w, h, s, none, bgra), ST_OK);
    EXPECT_NE(call(nullptr, f.data(), bgra, w, h, s, none, bgra), ST_OK);
    EXPECT_NE(call(b.h, nullptr, bgra, w, h, s, none, bgra), ST_OK);
    // The unknown code is given for both input and output, so that a mismatch between the two
    // cannot be the reason for the refusal.
    EXPECT_NE(call(b.h, f.data(), no_code, w, h, s, none, no_code), ST_OK);
    // Both formats are valid alone, but input and output must agree.
    EXPECT_NE(call(b.h, f.data(), bgra, w, h, s, none, ST_PIXEL_FORMAT_RGBA), ST_OK);
    EXPECT_NE(call(b.h, f.data(), bgra, 0, h, s, none, bgra), ST_OK);
    // BGRA takes four bytes a pixel, so this stride is one byte short of a row: a width of 100
    // needs 400 and would get 399.
    EXPECT_NE(call(b.h, f.data(), bgra, w, h, 4 * w - 1, none, bgra), ST_OK);
    EXPECT_NE(call(b.h, f.data(), bgra, w, h, s, no_rotation, bgra), ST_OK);
}

TEST(BeautifyProcess, SeparateOutputImageGetsTheResultAndInputStays)
{
    const photo &p = astronaut();
    beautifier b;
    b.set(SMOOTH, 1.0f);
    b.set(ENLARGE_EYE, 1.0f);
    frame in = make_frame(p.bgr, ST_PIXEL_FORMAT_I420, 6),
          out = make_frame(p.bgr, ST_PIXEL_FORMAT_I420, 6), same = in;
    // Starting from guard bytes instead of the photo makes any pixel the call fails to write show
    // up in the comparison.
    std::fill(out.bytes.begin(), out.bytes.end(), guard_byte);
    const std::vector<uint8_t> input = in.bytes;
    st_mobile_human_action_t rec;
    record_to_sdk(p.faces, &rec);
    EXPECT_EQ(st_mobile_beautify_process_buffer(b.h, in.data(), ST_PIXEL_FORMAT_I420, in.width,
                                                in.height, in.stride, ST_ROTATE_NONE, &rec,
                                                out.data(), ST_PIXEL_FORMAT_I420, nullptr),
              0);
    EXPECT_EQ(in.bytes, input);
    EXPECT_TRUE(guards_intact(out));
    // The same beautifier now processes an equal copy in place. Matching bytes show that the
    // output's location does not affect the result, and that the earlier frame does not influence
    // the later one.
    b.run(same, p.faces);
    EXPECT_EQ(out.bytes, same.bytes);
}

} // namespace
