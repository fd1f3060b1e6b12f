#include "fit_start.h"

#include <algorithm>
#include <cmath>

namespace
{

// Fitting boxes are turned by at most this much.
constexpr float max_tilt = 1.0f; // radians, about 57 degrees

// The predictor itself copes with heads tilted by up to about this much; a
// fitting box is turned only by the tilt beyond it, so that small tilts are
// fitted exactly as upright heads are and the turn grows smoothly.
constexpr float own_tilt = 0.3f; // radians, about 17 degrees

// The mean shape laid over the keypoints frames a face tighter than the box
// its fit settles in (box_from_shape): the start box is grown to match.
constexpr float keypoint_box_growth = 1.04f;

// The 68-point counterparts of the keypoints: a range of points averaged.
struct point_range {
    int first, end;
};
constexpr point_range keypoint_points[start_keypoints] = {
    {36, 42}, // the person's right eye, on the image's left
    {42, 48}, // the person's left eye
    {30, 31}, // nose tip
    {48, 60}, // the outer lip line's centre
};

void range_mean(const float *xy, point_range r, float *x, float *y)
{
    *x = *y = 0;
    for (int i = r.first; i < r.end; ++i) {
        *x += xy[2 * i] / static_cast<float>(r.end - r.first);
        *y += xy[2 * i + 1] / static_cast<float>(r.end - r.first);
    }
}

} // namespace

void start_anchors_from(const float *mean_shape, start_anchors *out)
{
    for (int k = 0; k < start_keypoints; ++k)
        range_mean(mean_shape, keypoint_points[k], &out->point[k][0], &out->point[k][1]);
}

float head_tilt(float lx, float ly, float rx, float ry)
{
    float a = std::atan2(ry - ly, rx - lx);
    // Upright planes only: eyes given the other way round mean the same line.
    if (a > 1.5707964f)
        a -= 3.1415927f;
    else if (a < -1.5707964f)
        a += 3.1415927f;
    const float beyond = std::max(0.0f, std::fabs(a) - own_tilt);
    return std::max(-max_tilt, std::min(max_tilt, a < 0 ? -beyond : beyond));
}

fit_box box_from_keypoints(const face_candidate &c, const start_anchors &anchors, float scale)
{
    const float angle =
        head_tilt(c.keypoint[0][0], c.keypoint[0][1], c.keypoint[1][0], c.keypoint[1][1]);
    const float ca = std::cos(angle), sa = std::sin(angle);
    // A box of side s centred on (cx, cy) puts anchor (u, v) at
    // (cx, cy) + s * R * (u - 1/2, v - 1/2): fit s and the centre.
    float q[start_keypoints][2], qx = 0, qy = 0, kx = 0, ky = 0;
    for (int k = 0; k < start_keypoints; ++k) {
        const float u = anchors.point[k][0] - 0.5f, v = anchors.point[k][1] - 0.5f;
        q[k][0] = ca * u - sa * v;
        q[k][1] = sa * u + ca * v;
        qx += q[k][0] / start_keypoints;
        qy += q[k][1] / start_keypoints;
        kx += c.keypoint[k][0] / start_keypoints;
        ky += c.keypoint[k][1] / start_keypoints;
    }
    float dot = 0, norm = 0;
    for (int k = 0; k < start_keypoints; ++k) {
        const float ux = q[k][0] - qx, uy = q[k][1] - qy;
        dot += ux * (c.keypoint[k][0] - kx) + uy * (c.keypoint[k][1] - ky);
        norm += ux * ux + uy * uy;
    }
    // Keypoints all in one place (never from the network): the candidate's size.
    float side =
        norm > 0 && dot > 0 ? dot / norm : 0.5f * ((c.right - c.left) + (c.bottom - c.top));
    const float cx = kx - side * qx, cy = ky - side * qy;
    side *= scale * keypoint_box_growth;
    return fit_box{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2, angle};
}

float keypoint_eye_distance(const face_candidate &c)
{
    return std::hypot(c.keypoint[1][0] - c.keypoint[0][0], c.keypoint[1][1] - c.keypoint[0][1]);
}

float keypoint_disagreement(const float *xy, const face_candidate &c)
{
    const float unit = std::max(keypoint_eye_distance(c), (c.right - c.left) / 3);
    if (!(unit > 0))
        return 1e9f;
    float sum = 0;
    for (int k = 0; k < start_keypoints; ++k) {
        float x, y;
        range_mean(xy, keypoint_points[k], &x, &y);
        sum += std::hypot(x - c.keypoint[k][0], y - c.keypoint[k][1]);
    }
    return sum / start_keypoints / unit;
}

void shape_measures(const float *xy, float angle, float *measures)
{
    const float ca = std::cos(angle), sa = std::sin(angle);
    float mx = 0, my = 0;
    for (int i = 0; i < landmark_points; ++i) {
        mx += xy[2 * i] / landmark_points;
        my += xy[2 * i + 1] / landmark_points;
    }
    // Along the box's axes, about the mean.
    auto across = [&](float x, float y) { return ca * (x - mx) + sa * (y - my); };
    auto down = [&](float x, float y) { return -sa * (x - mx) + ca * (y - my); };
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (int i = 0; i < landmark_points; ++i) {
        const float hx = across(xy[2 * i], xy[2 * i + 1]), hy = down(xy[2 * i], xy[2 * i + 1]);
        x0 = i == 0 ? hx : std::min(x0, hx);
        x1 = i == 0 ? hx : std::max(x1, hx);
        y0 = i == 0 ? hy : std::min(y0, hy);
        y1 = i == 0 ? hy : std::max(y1, hy);
    }
    float px[start_keypoints], py[start_keypoints];
    for (int k = 0; k < start_keypoints; ++k) {
        float x, y;
        range_mean(xy, keypoint_points[k], &x, &y);
        px[k] = across(x, y);
        py[k] = down(x, y);
    }
    const float m[shape_measure_count] = {// Across the head: these change sign in a mirror image.
                                          (x0 + x1) / 2, (px[0] + px[1]) / 2, px[2], px[3],
                                          // These stay.
                                          x1 - x0, y0, y1, (py[0] + py[1]) / 2, py[2], py[3],
                                          px[1] - px[0]};
    std::copy(m, m + shape_measure_count, measures);
}

fit_box box_around_shape(const float *xy)
{
    float ex[2] = {0, 0}, ey[2] = {0, 0};
    for (int e = 0; e < 2; ++e)
        for (int i = 36 + 6 * e; i < 42 + 6 * e; ++i) {
            ex[e] += xy[2 * i] / 6;
            ey[e] += xy[2 * i + 1] / 6;
        }
    const float angle = head_tilt(ex[0], ey[0], ex[1], ey[1]);
    const float ca = std::cos(angle), sa = std::sin(angle);
    float mx = 0, my = 0;
    for (int i = 0; i < landmark_points; ++i) {
        mx += xy[2 * i] / landmark_points;
        my += xy[2 * i + 1] / landmark_points;
    }
    // Extent in head coordinates, about the centroid.
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (int i = 0; i < landmark_points; ++i) {
        const float dx = xy[2 * i] - mx, dy = xy[2 * i + 1] - my;
        const float hx = ca * dx + sa * dy, hy = -sa * dx + ca * dy;
        if (i == 0) {
            x0 = x1 = hx;
            y0 = y1 = hy;
        }
        x0 = std::min(x0, hx);
        x1 = std::max(x1, hx);
        y0 = std::min(y0, hy);
        y1 = std::max(y1, hy);
    }
    const float w = x1 - x0, h = y1 - y0;
    const float l = x0 - 0.056f * w, t = y0 - 0.103f * h, r = x1 - 0.027f * w, b = y1 - 0.044f * h;
    const float hcx = (l + r) / 2, hcy = (t + b) / 2; // box centre, head coordinates
    const float cx = mx + ca * hcx - sa * hcy, cy = my + sa * hcx + ca * hcy;
    const float bw = r - l, bh = b - t;
    return fit_box{cx - bw / 2, cy - bh / 2, cx + bw / 2, cy + bh / 2, angle};
}

// The weights of box_from_shape: per row (centre across the head, centre
// down the head, side) one weight per shape measure. glowcam_box_calibration
// fits them on photographs that are none of the test photographs.
constexpr float box_table[3][shape_measure_count] = {
    {-0.6370f, 0.2141f, -0.4996f, -1.1564f, 0.0000f, 0.0000f, 0.0000f, 0.0000f, 0.0000f, 0.0000f,
     0.0000f},
    {0.0000f, 0.0000f, 0.0000f, 0.0000f, -0.2134f, 0.3439f, 0.0932f, -0.0052f, -0.0270f, -0.0472f,
     0.6319f},
    {0.0000f, 0.0000f, 0.0000f, 0.0000f, 0.8861f, -0.5343f, -0.1328f, 0.2213f, 0.0127f, 0.5534f,
     -0.0966f},
};

fit_box box_from_shape(const float *xy)
{
    float ex[2] = {0, 0}, ey[2] = {0, 0}, mx = 0, my = 0;
    for (int e = 0; e < 2; ++e)
        range_mean(xy, keypoint_points[e], &ex[e], &ey[e]);
    for (int i = 0; i < landmark_points; ++i) {
        mx += xy[2 * i] / landmark_points;
        my += xy[2 * i + 1] / landmark_points;
    }
    const float angle = head_tilt(ex[0], ey[0], ex[1], ey[1]);
    float m[shape_measure_count];
    shape_measures(xy, angle, m);
    float out[3] = {0, 0, 0};
    for (int o = 0; o < 3; ++o)
        for (int k = 0; k < shape_measure_count; ++k)
            out[o] += box_table[o][k] * m[k];
    const float ca = std::cos(angle), sa = std::sin(angle);
    const float cx = mx + ca * out[0] - sa * out[1], cy = my + sa * out[0] + ca * out[1];
    const float half = out[2] / 2;
    return fit_box{cx - half, cy - half, cx + half, cy + half, angle};
}
