// The face's frame from its landmarks, and the local warps and tone edits
// that the reshaping parameters place on it.
#include <algorithm>
#include <cmath>

#include "beautify_internal.h"

namespace face_beautify
{

// Turns a face's landmarks into an oriented frame, then turns the parameter values into lists of
// warps and tone ellipses placed and sized from it. face_frame_from_record comes first, and its
// frame may be used only when it returns true. face_region then has build_warps and build_tones
// fill the beautifier's own arrays and bounds the image area they reach. Those arrays hold one
// face at a time, so a face's pixels must be done before face_region runs for the next. Directions
// come from the frame's axes, so a tilted or upside-down face takes the same path.
static vec2 add(vec2 a, vec2 b)
{
    return {a.x + b.x, a.y + b.y};
}
static vec2 sub(vec2 a, vec2 b)
{
    return {a.x - b.x, a.y - b.y};
}
static vec2 mul(vec2 a, float k)
{
    return {a.x * k, a.y * k};
}
static float dot(vec2 a, vec2 b)
{
    return a.x * b.x + a.y * b.y;
}
static float len(vec2 a)
{
    return std::sqrt(dot(a, a));
}
static vec2 mid(vec2 a, vec2 b)
{
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}
// A vector too short to have a direction gives {0, 0} instead of a division by almost zero.
// face_frame_from_record detects collapsed axes by this, and a P_SHRINK_FACE point lying on its
// target simply gets no movement.
static vec2 unit(vec2 a)
{
    float l = len(a);
    return l > 1e-6f ? mul(a, 1.0f / l) : vec2{0.0f, 0.0f};
}

// Both ends count, so last must not be below first: 36 to 41 averages six points.
static vec2 mean_of(const vec2 *p, int first, int last)
{
    vec2 s{0.0f, 0.0f};
    for (int i = first; i <= last; ++i)
        s = add(s, p[i]);
    return mul(s, 1.0f / static_cast<float>(last - first + 1));
}

// The frame is filled while the checks run, so after a false return it may be partly written.
bool face_frame_from_record(const gc_face &face, face_frame *f)
{
    for (int i = 0; i < GC_LANDMARK_COUNT; ++i) {
        const float x = face.landmarks[i].x, y = face.landmarks[i].y;
        // Besides rejecting NaN and infinity, the 1e6 limit keeps everything derived from these
        // points well inside int's range for the casts in face_region.
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6f || std::fabs(y) > 1e6f)
            return false;
        f->p[i] = {x, y};
    }
    const vec2 *p = f->p;
    f->eye[0] = mean_of(p, GC_RIGHT_EYE_FIRST, GC_RIGHT_EYE_LAST);
    f->eye[1] = mean_of(p, GC_LEFT_EYE_FIRST, GC_LEFT_EYE_LAST);
    f->ux = unit(sub(f->eye[1], f->eye[0]));
    const vec2 eyes = mid(f->eye[0], f->eye[1]);
    vec2 up = sub(eyes, p[8]);
    // Taking out the part along ux leaves uy perpendicular to the eye line even when the chin sits
    // off to one side. The face height below is the length of what remains, so it is never
    // negative.
    up = sub(up, mul(f->ux, dot(up, f->ux)));
    f->uy = unit(up);
    f->face_height = dot(sub(eyes, p[8]), f->uy);
    f->face_width = len(sub(p[16], p[0]));
    f->eye_width[0] = len(sub(p[39], p[36]));
    f->eye_width[1] = len(sub(p[45], p[42]));
    // unit() returns a length of about 1 or exactly 0, so 0.5 tells them apart: coinciding eye
    // centres or a chin on the eye line fail here. The other limits are in pixels.
    if (len(f->ux) < 0.5f || len(f->uy) < 0.5f || f->face_width < 16.0f || f->face_height < 8.0f ||
        f->eye_width[0] < 2.0f || f->eye_width[1] < 2.0f)
        return false;
    const float fh = f->face_height;
    f->forehead[0] = add(p[17], mul(f->uy, 0.25f * fh));
    f->forehead[1] = add(p[19], mul(f->uy, 0.5f * fh));
    f->forehead[2] = add(mid(p[21], p[22]), mul(f->uy, 0.6f * fh));
    f->forehead[3] = add(p[24], mul(f->uy, 0.5f * fh));
    f->forehead[4] = add(p[26], mul(f->uy, 0.25f * fh));
    // The skin stops at the hairline. A face's thirds are about equal: the
    // hairline lies above the brows by about the brows' height over the
    // base of the nose, and lower towards the temples.
    const vec2 brows = mid(p[21], p[22]);
    // Brows level with p[33] or below it give 0, which puts the skin edge on the brow points
    // themselves. With 90 pixels between them the five points rise by 49.5, 81, 90, 81 and 49.5.
    const float third = std::max(0.0f, dot(sub(brows, p[33]), f->uy));
    f->skin_top[0] = add(p[17], mul(f->uy, 0.55f * third));
    f->skin_top[1] = add(p[19], mul(f->uy, 0.9f * third));
    f->skin_top[2] = add(brows, mul(f->uy, third));
    f->skin_top[3] = add(p[24], mul(f->uy, 0.9f * third));
    f->skin_top[4] = add(p[26], mul(f->uy, 0.55f * third));
    return true;
}

// The slots are those build_warps reads; a warp added there needs its slot here too, or it goes
// unreported when it is the only one set. The test is against zero, not above it, because two-way
// ratios can be negative.
bool face_has_warps(const beautifier *b)
{
    static const int slots[] = {P_ENLARGE_EYE,  P_SHRINK_FACE, P_SHRINK_JAW,   P_NARROW_FACE,
                                P_ROUND_EYE,    P_NARROW_NOSE, P_NOSE_LENGTH,  P_CHIN_LENGTH,
                                P_MOUTH_SIZE,   P_PHILTRUM,    P_HAIRLINE,     P_THIN_FACE,
                                P_EYE_DISTANCE, P_EYE_ANGLE,   P_OPEN_CANTHUS, P_RHINOPLASTY};
    for (int s : slots)
        if (b->value[s] != 0.0f)
            return true;
    return false;
}

bool face_has_local_effects(const beautifier *b)
{
    return face_has_warps(b) || b->value[P_SMOOTH] > 0.0f || b->tone_active ||
           b->value[P_REDDEN] > 0.0f || b->value[P_BRIGHT_EYE] > 0.0f ||
           b->value[P_DARK_CIRCLES] > 0.0f || b->value[P_NASOLABIAL] > 0.0f ||
           b->value[P_WHITE_TEETH] > 0.0f || b->value[P_APPLE_CHEEK] > 0.0f;
}

namespace
{
// Appends to the caller's array, which must have room for max_warps entries. An op past that
// limit, or with a radius of one pixel or less, is dropped without notice.
struct warp_list {
    warp_op *ops;
    int n;
    void push(warp_kind k, vec2 c, float radius, float amount, vec2 dir)
    {
        if (n < max_warps && radius > 1.0f)
            ops[n++] = warp_op{k, c, radius, amount, dir};
    }
    // Content near c moves by d.
    void move(vec2 c, float radius, vec2 d) { push(WARP_MOVE, c, radius, 0.0f, d); }
};
} // namespace

// Returns the number of ops written, at most 47 with every parameter set. Parameters that share a
// point, as P_NARROW_FACE and P_THIN_FACE share p[2], add separate ops.
int build_warps(const beautifier *b, const face_frame &f, warp_op *ops)
{
    warp_list w{ops, 0};
    const vec2 *p = f.p;
    const float fw = f.face_width, fh = f.face_height;
    const float *v = b->value;
    const vec2 centre = p[30];
    // Horizontal direction towards the face's middle line for a point.
    auto inward = [&](vec2 q) { return dot(sub(centre, q), f.ux) >= 0.0f ? f.ux : mul(f.ux, -1); };

    for (int e = 0; e < 2; ++e) {
        const float ew = f.eye_width[e];
        if (v[P_ENLARGE_EYE] != 0.0f)
            w.push(WARP_SCALE, f.eye[e], 1.1f * ew, 0.3f * v[P_ENLARGE_EYE], {0, 0});
        if (v[P_ROUND_EYE] != 0.0f)
            w.push(WARP_SCALE_ALONG, f.eye[e], 0.9f * ew, 0.35f * v[P_ROUND_EYE], f.uy);
        // The minus sign turns inward round, so positive values move the eyes apart: with ew 40
        // and value 1, each by 4.8 pixels.
        if (v[P_EYE_DISTANCE] != 0.0f)
            w.move(f.eye[e], 1.3f * ew, mul(inward(f.eye[e]), -0.12f * ew * v[P_EYE_DISTANCE]));
        if (v[P_EYE_ANGLE] != 0.0f) {
            // Lift the outer corner for positive values.
            const vec2 outer = sub(p[e == 0 ? 36 : 45], f.eye[e]);
            const vec2 turn{-outer.y, outer.x};
            // turn is where the outer corner heads under a small rotation from x towards y. In an
            // upright image uy is (0, -1): a corner at (-10, 0) gives turn (0, -10) and sign 1,
            // the other eye's at (10, 0) gives -1, so the eyes rotate opposite ways.
            const float sign = dot(turn, f.uy) >= 0.0f ? 1.0f : -1.0f;
            w.push(WARP_ROTATE, f.eye[e], 1.2f * ew, sign * 0.15f * v[P_EYE_ANGLE], {0, 0});
        }
        if (v[P_OPEN_CANTHUS] != 0.0f) {
            const vec2 inner = p[e == 0 ? 39 : 42];
            w.move(inner, 0.45f * ew, mul(inward(inner), 0.12f * ew * v[P_OPEN_CANTHUS]));
        }
    }
    if (v[P_SHRINK_FACE] != 0.0f) {
        // Lower cheeks pulled towards the chin and the middle line.
        static const int pts[] = {3, 4, 5, 6, 10, 11, 12, 13};
        // Each point is pulled by the same length whatever its distance from the target: 9 pixels
        // for fw 200 and value 1.
        const vec2 target = mid(p[8], p[57]);
        for (int i : pts)
            w.move(p[i], 0.24f * fw, mul(unit(sub(target, p[i])), 0.045f * fw * v[P_SHRINK_FACE]));
    }
    if (v[P_NARROW_FACE] != 0.0f) {
        static const int pts[] = {2, 4, 6, 10, 12, 14};
        for (int i : pts)
            w.move(p[i], 0.3f * fw, mul(inward(p[i]), 0.05f * fw * v[P_NARROW_FACE]));
    }
    if (v[P_THIN_FACE] != 0.0f) {
        static const int pts[] = {0, 1, 2, 14, 15, 16};
        for (int i : pts)
            w.move(p[i], 0.22f * fw, mul(inward(p[i]), 0.05f * fw * v[P_THIN_FACE]));
    }
    if (v[P_SHRINK_JAW] != 0.0f) {
        static const int pts[] = {5, 6, 7, 9, 10, 11};
        for (int i : pts) {
            const vec2 d = add(mul(inward(p[i]), 0.04f * fw), mul(f.uy, 0.02f * fw));
            w.move(p[i], 0.2f * fw, mul(d, v[P_SHRINK_JAW]));
        }
        // The chin point only rises. It lies near the middle line, where inward could switch sides
        // on a tiny landmark shift.
        w.move(p[8], 0.2f * fw, mul(f.uy, 0.03f * fw * v[P_SHRINK_JAW]));
    }
    // uy points from chin to brows, so the negative factor lengthens the chin for positive values:
    // 6 pixels for fh 100 and value 1.
    if (v[P_CHIN_LENGTH] != 0.0f)
        w.move(p[8], 0.35f * fw, mul(f.uy, -0.06f * fh * v[P_CHIN_LENGTH]));
    // The floor of 4 keeps the nose radii above the one pixel push demands even when the landmarks
    // coincide: 0.6 * 4 is 2.4.
    const float nose_w = std::max(4.0f, len(sub(p[35], p[31])));
    const float nose_len = std::max(4.0f, len(sub(p[33], p[27])));
    if (v[P_NARROW_NOSE] != 0.0f) {
        w.move(p[31], 0.6f * nose_w, mul(inward(p[31]), 0.12f * nose_w * v[P_NARROW_NOSE]));
        w.move(p[35], 0.6f * nose_w, mul(inward(p[35]), 0.12f * nose_w * v[P_NARROW_NOSE]));
    }
    if (v[P_NOSE_LENGTH] != 0.0f)
        w.move(p[33], 0.9f * nose_w, mul(f.uy, -0.12f * nose_len * v[P_NOSE_LENGTH]));
    if (v[P_RHINOPLASTY] != 0.0f) {
        // The amount is magnification minus 1, so value 1 narrows to 0.75 of the width at p[28]
        // and 0.8 at p[30].
        w.push(WARP_SCALE_ALONG, p[28], 0.8f * nose_w, -0.25f * v[P_RHINOPLASTY], f.ux);
        w.push(WARP_SCALE_ALONG, p[30], 0.7f * nose_w, -0.2f * v[P_RHINOPLASTY], f.ux);
        w.move(p[30], 0.6f * nose_w, mul(f.uy, 0.05f * nose_len * v[P_RHINOPLASTY]));
    }
    const vec2 mouth = mean_of(p, GC_MOUTH_OUTER_FIRST, GC_MOUTH_OUTER_LAST);
    const float mouth_w = std::max(4.0f, len(sub(p[54], p[48])));
    if (v[P_MOUTH_SIZE] != 0.0f)
        w.push(WARP_SCALE, mouth, 0.85f * mouth_w, 0.25f * v[P_MOUTH_SIZE], {0, 0});
    if (v[P_PHILTRUM] != 0.0f) {
        const float philtrum = std::max(2.0f, len(sub(p[51], p[33])));
        w.move(mouth, 0.9f * mouth_w, mul(f.uy, -0.35f * philtrum * v[P_PHILTRUM]));
    }
    if (v[P_HAIRLINE] != 0.0f)
        w.move(f.forehead[2], 0.35f * fw, mul(f.uy, 0.07f * fh * v[P_HAIRLINE]));
    return w.n;
}

// Writes at most 9 ops, within max_tones. An ellipse with either semi-axis at one pixel or less is
// dropped.
int build_tones(const beautifier *b, const face_frame &f, tone_op *ops)
{
    int n = 0;
    const vec2 *p = f.p;
    const float *v = b->value;
    auto push = [&](tone_kind k, vec2 c, vec2 axis, float a, float bb, float amount) {
        if (n < max_tones && a > 1.0f && bb > 1.0f)
            ops[n++] = tone_op{k, c, axis, a, bb, amount};
    };
    for (int e = 0; e < 2; ++e) {
        const float ew = f.eye_width[e];
        const int first = e == 0 ? GC_RIGHT_EYE_FIRST : GC_LEFT_EYE_FIRST;
        const vec2 axis = unit(sub(p[first + 3], p[first]));
        const float open =
            0.5f * (len(sub(p[first + 1], p[first + 5])) + len(sub(p[first + 2], p[first + 4])));
        // The floor keeps a nearly shut eye's ellipse from collapsing: with ew 40 and open 8, half
        // the opening is 4 and 6 is used.
        if (v[P_BRIGHT_EYE] > 0.0f)
            push(TONE_LIFT, f.eye[e], axis, 0.5f * ew, std::max(0.5f * open, 0.15f * ew),
                 v[P_BRIGHT_EYE]);
        if (v[P_DARK_CIRCLES] > 0.0f)
            push(TONE_FILL, sub(f.eye[e], mul(f.uy, 0.55f * ew)), axis, 0.6f * ew, 0.28f * ew,
                 v[P_DARK_CIRCLES]);
    }
    if (v[P_NASOLABIAL] > 0.0f) {
        static const int ends[2][2] = {{31, 48}, {35, 54}};
        for (const auto &e : ends) {
            const vec2 a = p[e[0]], c = p[e[1]];
            // Shifts the ellipse away from p[51], to the cheek side of the line from nose to mouth
            // corner.
            const vec2 out = mul(unit(sub(c, p[51])), 0.1f * f.face_width);
            const vec2 centre = add(mid(a, c), out);
            push(TONE_FILL, centre, unit(sub(c, a)), 0.6f * len(sub(c, a)), 0.06f * f.face_width,
                 v[P_NASOLABIAL]);
        }
    }
    if (v[P_WHITE_TEETH] > 0.0f) {
        const vec2 c = mean_of(p, GC_MOUTH_INNER_FIRST, GC_MOUTH_INNER_LAST);
        // A closed mouth gives about 0 here; the minimum of 2 below still lets its ellipse through
        // push.
        const float open = len(sub(p[66], p[62]));
        push(TONE_TEETH, c, unit(sub(p[64], p[60])), 0.55f * len(sub(p[64], p[60])),
             std::max(0.6f * open, 2.0f), v[P_WHITE_TEETH]);
    }
    if (v[P_APPLE_CHEEK] > 0.0f) {
        const vec2 r = mul(add(add(p[2], p[31]), p[41]), 1.0f / 3.0f);
        const vec2 l = mul(add(add(p[14], p[35]), p[46]), 1.0f / 3.0f);
        push(TONE_BLUSH, r, f.ux, 0.16f * f.face_width, 0.12f * f.face_width, v[P_APPLE_CHEEK]);
        push(TONE_BLUSH, l, f.ux, 0.16f * f.face_width, 0.12f * f.face_width, v[P_APPLE_CHEEK]);
    }
    return n;
}

rect face_region(beautifier *b, const face_frame &f, int width, int height, face_ops *ops)
{
    // The limits start inside out, so the first grow() sets all four.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    auto grow = [&](vec2 c, float r) {
        x0 = std::min(x0, c.x - r);
        y0 = std::min(y0, c.y - r);
        x1 = std::max(x1, c.x + r);
        y1 = std::max(y1, c.y + r);
    };
    const float margin = 0.08f * f.face_width;
    for (int i = GC_JAW_FIRST; i <= GC_JAW_LAST; ++i)
        grow(f.p[i], margin);
    for (const vec2 &q : f.forehead)
        grow(q, margin);
    ops->warps = build_warps(b, f, b->warps);
    for (int i = 0; i < ops->warps; ++i)
        grow(b->warps[i].centre, b->warps[i].radius + 2.0f);
    ops->tones = build_tones(b, f, b->tones);
    for (int i = 0; i < ops->tones; ++i) {
        const tone_op &t = b->tones[i];
        // The longer semi-axis serves both directions because the ellipse may be turned; half as
        // much again leaves room for its feathered edge.
        grow(t.centre, std::max(t.a, t.b) * 1.5f + 2.0f);
    }
    rect r;
    // Even edges keep the region aligned with half-resolution chroma. Clearing the low bit rounds
    // down, for negative values too; on the far side 101 becomes 102. Clipping to an odd width or
    // height can still leave an odd far edge.
    r.x0 = std::max(0, static_cast<int>(std::floor(x0)) & ~1);
    r.y0 = std::max(0, static_cast<int>(std::floor(y0)) & ~1);
    r.x1 = std::min(width, (static_cast<int>(std::ceil(x1)) + 2) & ~1);
    r.y1 = std::min(height, (static_cast<int>(std::ceil(y1)) + 2) & ~1);
    // Clipping alone would not empty a region just off the image: x1 at -0.5 rounds up to 2 and
    // would leave two columns.
    if (x1 < 0.0f || y1 < 0.0f || x0 > static_cast<float>(width) || y0 > static_cast<float>(height))
        r = rect{0, 0, 0, 0};
    return r;
}

} // namespace face_beautify
