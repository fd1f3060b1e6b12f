#include "face_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

namespace
{

constexpr int shape_values = 2 * landmark_points;

// Fitting boxes are turned by at most this much.
constexpr float max_tilt = 1.0f; // radians, about 57 degrees

float clamp_tilt(float angle)
{
    return std::max(-max_tilt, std::min(max_tilt, angle));
}

// The predictor itself copes with heads tilted by up to about this much; a
// fitting box is turned only by the tilt beyond it, so that small tilts are
// fitted exactly as upright heads are and the turn grows smoothly.
constexpr float own_tilt = 0.3f; // radians, about 17 degrees

// How far to turn the fitting box for the line from the image-left eye to
// the image-right eye.
float tilt(float lx, float ly, float rx, float ry)
{
    float a = std::atan2(ry - ly, rx - lx);
    // Upright planes only: eyes given the other way round mean the same line.
    if (a > 1.5707964f)
        a -= 3.1415927f;
    else if (a < -1.5707964f)
        a += 3.1415927f;
    const float beyond = std::max(0.0f, std::fabs(a) - own_tilt);
    return clamp_tilt(a < 0 ? -beyond : beyond);
}

// The predictor was trained on dlib's frontal detector boxes; from a fitted
// shape's extent, measured along the head's own axes (the eye line), these
// offsets (fractions of the extent, measured on photographs) give back such
// a box, turned with the head.
fit_box box_from_shape(const float *xy)
{
    float ex[2] = {0, 0}, ey[2] = {0, 0};
    for (int e = 0; e < 2; ++e)
        for (int i = 36 + 6 * e; i < 42 + 6 * e; ++i) {
            ex[e] += xy[2 * i] / 6;
            ey[e] += xy[2 * i + 1] / 6;
        }
    const float angle = tilt(ex[0], ey[0], ex[1], ey[1]);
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

// A first fitting box from a detector candidate: a square of the
// candidate's size, a little lower along the head (BlazeFace boxes reach
// higher up the forehead than the predictor's boxes), tilted with the line
// through the candidate's eyes.
fit_box box_from_candidate(const face_candidate &c)
{
    const float angle =
        tilt(c.keypoint[0][0], c.keypoint[0][1], c.keypoint[1][0], c.keypoint[1][1]);
    const float side = 0.5f * ((c.right - c.left) + (c.bottom - c.top));
    const float drop = 0.05f * side;
    const float cx = (c.left + c.right) / 2 - std::sin(angle) * drop;
    const float cy = (c.top + c.bottom) / 2 + std::cos(angle) * drop;
    return fit_box{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2, angle};
}

float box_width(const fit_box &b)
{
    return b.right - b.left;
}

float box_overlap(const fit_box &a, const fit_box &b)
{
    const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const float h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    if (w <= 0 || h <= 0)
        return 0;
    const float inter = w * h;
    const float ua = box_width(a) * (a.bottom - a.top) + box_width(b) * (b.bottom - b.top);
    return inter / (ua - inter);
}

// Keeps the previous box while the new one differs by only a few percent:
// a still face is then fitted in exactly the same box, frame after frame.
fit_box steady_box(const fit_box &previous, const fit_box &wanted)
{
    const float tolerance = 0.03f * box_width(previous);
    if (std::fabs(previous.angle - wanted.angle) < 0.03f &&
        std::fabs(previous.left - wanted.left) < tolerance &&
        std::fabs(previous.top - wanted.top) < tolerance &&
        std::fabs(previous.right - wanted.right) < tolerance &&
        std::fabs(previous.bottom - wanted.bottom) < tolerance)
        return previous;
    return wanted;
}

// Fits a new face from a candidate: once in the candidate's box, then again
// in the box the first fit implies.
void fit_new(face_tracker *t, const gray_view &image, const face_candidate &c, face_track *track)
{
    landmark_model_fit(t->landmarks, image, box_from_candidate(c), track->shape);
    track->box = box_from_shape(track->shape);
    landmark_memory_forget(track->memory);
    landmark_model_fit(t->landmarks, image, track->box, track->shape, track->memory);
    track->still = false;
    track->rested = false;
}

// The new fit is believable as the same face: similar size, moved by less
// than its size, still mostly inside the image.
bool plausible(const fit_box &before, const fit_box &after, const gray_view &image)
{
    const float wb = box_width(before), wa = box_width(after);
    if (!(wa > 8) || wa < 0.7f * wb || wa > 1.4f * wb)
        return false;
    const float dx = (after.left + after.right - before.left - before.right) / 2;
    const float dy = (after.top + after.bottom - before.top - before.bottom) / 2;
    if (std::fabs(dx) > wb || std::fabs(dy) > wb)
        return false;
    const float cx = (after.left + after.right) / 2, cy = (after.top + after.bottom) / 2;
    return cx >= 0 && cy >= 0 && cx < image.width && cy < image.height;
}

// Moves the smoothed shape towards a new fit: small movements (jitter of
// the fit) are followed slowly, large ones (the face moving) at once.
// Returns true when the fit moved by no more than jitter.
bool smooth_towards(float *shape, const float *fit, float face_width)
{
    float moved = 0;
    for (int i = 0; i < landmark_points; ++i)
        moved += std::hypot(fit[2 * i] - shape[2 * i], fit[2 * i + 1] - shape[2 * i + 1]);
    moved /= landmark_points;
    const float jitter = std::max(0.5f, 0.01f * face_width);
    const float alpha = std::min(1.0f, std::max(0.25f, moved / (4 * jitter)));
    for (int i = 0; i < shape_values; ++i)
        shape[i] += alpha * (fit[i] - shape[i]);
    return moved <= jitter;
}

// Grey samples on a still_look_side square grid over the box (0 outside
// the image); `compare` gives their mean absolute change from `look`,
// `take` stores them there.
float look_at(const gray_view &image, const fit_box &box, uint8_t *look, bool take)
{
    constexpr int n = still_look_side;
    int change = 0;
    for (int gy = 0; gy < n; ++gy) {
        const long y = std::lround(box.top + (gy + 0.5f) * (box.bottom - box.top) / n);
        for (int gx = 0; gx < n; ++gx) {
            const long x = std::lround(box.left + (gx + 0.5f) * box_width(box) / n);
            const int v = x < 0 || y < 0 || x >= image.width || y >= image.height
                              ? 0
                              : image.data[y * static_cast<long>(image.stride) + x];
            uint8_t &kept = look[gy * n + gx];
            change += std::abs(v - kept);
            if (take)
                kept = static_cast<uint8_t>(v);
        }
    }
    return static_cast<float>(change) / (n * n);
}

// The box still holds some picture: an 8x8 grid of samples that is not
// nearly flat. A face that has gone from a plain background fails it.
bool textured(const gray_view &image, const fit_box &box)
{
    float sum = 0, sum2 = 0;
    int n = 0;
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
            const long x = std::lround(box.left + (gx + 0.5f) * box_width(box) / 8);
            const long y = std::lround(box.top + (gy + 0.5f) * (box.bottom - box.top) / 8);
            if (x < 0 || y < 0 || x >= image.width || y >= image.height)
                continue;
            const float v = image.data[y * static_cast<long>(image.stride) + x];
            sum += v;
            sum2 += v * v;
            ++n;
        }
    if (n < 16)
        return false;
    const float mean = sum / n;
    return sum2 / n - mean * mean > 16.0f;
}

// Moves track `from` to slot `to` (to <= from) while compacting the list;
// the tracks swap places, so that every slot keeps a memory of its own.
void keep(face_tracker *t, int from, int to)
{
    if (from != to)
        std::swap(t->tracks[from], t->tracks[to]);
}

// Refits every track around its previous position; drops the ones whose
// fit is no longer believable and asks for a detection then.
void follow_tracks(face_tracker *t, const gray_view &image)
{
    int kept = 0;
    for (int i = 0; i < t->track_count; ++i) {
        face_track &track = t->tracks[i];
        // A face that held still and whose box shows the same picture: its
        // fit waits for the next frame.
        track.rested = track.still && !track.rested &&
                       look_at(image, track.box, track.look, false) < still_look_change;
        if (!track.rested) {
            const fit_box box = steady_box(track.box, box_from_shape(track.shape));
            float fit[shape_values];
            landmark_model_fit(t->landmarks, image, box, fit, track.memory);
            if (!textured(image, box) || !plausible(box, box_from_shape(fit), image)) {
                t->detection_due = true;
                continue;
            }
            track.box = box;
            track.still = smooth_towards(track.shape, fit, box_width(box));
            look_at(image, box, track.look, true);
        }
        const fit_box &box = track.box;
        // Two tracks that have run onto one face: the older one stays.
        bool duplicate = false;
        for (int j = 0; j < kept && !duplicate; ++j)
            duplicate = box_overlap(t->tracks[j].box, box) > 0.5f;
        if (!duplicate)
            keep(t, i, kept++);
    }
    t->track_count = kept;
}

// A second look at a track the whole-frame detection missed.
bool still_a_face(face_tracker *t, const gray_view &image, const face_track &track)
{
    face_candidate c{};
    c.left = track.box.left;
    c.top = track.box.top;
    c.right = track.box.right;
    c.bottom = track.box.bottom;
    return blazeface_verify(t->detector, image, c) >= verify_threshold;
}

bool accept_candidate(face_tracker *t, const gray_view &image, const face_candidate &c)
{
    return c.score >= detect_sure_score ||
           blazeface_verify(t->detector, image, c) >= verify_threshold;
}

// A whole-frame detection: confirms the tracks it finds again, forgets those
// missed twice in a row, and starts tracks for new faces.
void detect_faces(face_tracker *t, const gray_view &image, bool keep_tracks)
{
    face_candidate found[GC_FACE_MAX * 2];
    const int n = blazeface_detect(t->detector, image, detect_threshold, found,
                                   static_cast<int>(sizeof found / sizeof found[0]));
    bool used[sizeof found / sizeof found[0]] = {};
    int kept = 0;
    if (keep_tracks) {
        for (int i = 0; i < t->track_count; ++i) {
            face_track &track = t->tracks[i];
            int best = -1;
            float best_overlap = 0.3f;
            for (int j = 0; j < n; ++j) {
                const float o = box_overlap(track.box, box_from_candidate(found[j]));
                if (!used[j] && o > best_overlap) {
                    best = j;
                    best_overlap = o;
                }
            }
            if (best >= 0) {
                used[best] = true;
                track.score = found[best].score;
                track.misses = 0;
            } else if (++track.misses >= 2 || !still_a_face(t, image, track)) {
                continue;
            }
            keep(t, i, kept++);
        }
    }
    t->track_count = kept;
    for (int j = 0; j < n && t->track_count < GC_FACE_MAX; ++j) {
        if (used[j] || !accept_candidate(t, image, found[j]))
            continue;
        face_track &track = t->tracks[t->track_count++];
        track.id = t->next_id++;
        if (t->next_id <= 0)
            t->next_id = 1;
        track.score = found[j].score;
        track.misses = 0;
        fit_new(t, image, found[j], &track);
    }
    t->frames_since_detection = 0;
    t->detection_due = false;
}

} // namespace

face_tracker *face_tracker_create(const char *detector_path, const char *verifier_path,
                                  const char *landmarks_path, uint32_t config)
{
    face_tracker *t = new (std::nothrow) face_tracker{};
    if (!t)
        return nullptr;
    t->config = config;
    t->next_id = 1;
    t->detection_due = true;
    t->landmarks = landmark_model_load(landmarks_path);
    for (face_track &track : t->tracks)
        if (t->landmarks && !(track.memory = landmark_memory_create(t->landmarks))) {
            face_tracker_destroy(t);
            return nullptr;
        }
    t->detector = t->landmarks ? blazeface_load(detector_path, verifier_path) : nullptr;
    if (!t->detector) {
        face_tracker_destroy(t);
        return nullptr;
    }
    return t;
}

void face_tracker_destroy(face_tracker *t)
{
    if (!t)
        return;
    blazeface_free(t->detector);
    for (face_track &track : t->tracks)
        landmark_memory_free(track.memory);
    landmark_model_free(t->landmarks);
    delete t;
}

void face_tracker_update(face_tracker *t, const gray_view &image, int32_t rotation,
                         uint64_t detect_config)
{
    if (image.width != t->last_width || image.height != t->last_height ||
        rotation != t->last_rotation) {
        t->track_count = 0;
        t->detection_due = true;
        t->last_width = image.width;
        t->last_height = image.height;
        t->last_rotation = rotation;
    }
    if (!(detect_config & gc_detect_face)) {
        t->track_count = 0;
        t->detection_due = true;
        return;
    }
    if (!(t->config & gc_config_video)) {
        detect_faces(t, image, false);
        return;
    }
    follow_tracks(t, image);
    ++t->frames_since_detection;
    const int interval =
        t->track_count > 0 ? track_redetect_interval : track_redetect_interval_idle;
    if (t->detection_due || t->frames_since_detection >= interval)
        detect_faces(t, image, true);
}
