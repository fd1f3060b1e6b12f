#include "face_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "box_overlap.h"

namespace
{

constexpr int shape_values = 2 * landmark_points;

// A fitting box from a detector candidate's own box: a square of its size,
// a little lower along the head (BlazeFace boxes reach higher up the
// forehead than the predictor's boxes), tilted with the line through the
// candidate's eyes. A second start for a fit from the keypoints that does
// not agree with them.
fit_box box_from_candidate(const face_candidate &c)
{
    const float angle =
        head_tilt(c.keypoint[0][0], c.keypoint[0][1], c.keypoint[1][0], c.keypoint[1][1]);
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

// Fits a new face from a candidate: in the box its keypoints imply, then
// again in the box the first fit implies. A fit that does not agree with
// the keypoints is tried again from other starts, the best one kept; false
// when none agrees well enough to be the face the detector saw.
bool fit_new(face_tracker *t, const gray_view &image, const face_candidate &c, face_track *track)
{
    // A face turned aside: its keypoints crowd together and say little
    // about its frame; BlazeFace's own box starts it, as the only start.
    const bool aside = keypoint_eye_distance(c) < turned_aside_eyes * (c.right - c.left);
    const int starts = aside ? 1 : fit_start_count;
    float best[shape_values];
    fit_box best_box{};
    float best_doubt = 0;
    int best_start = 0, last_start = 0;
    for (int k = 0; k < starts; ++k) {
        const fit_box start = aside || k == fit_start_count - 1
                                  ? box_from_candidate(c)
                                  : box_from_keypoints(c, t->anchors, fit_start_scales[k]);
        // The second fit of each start leaves the memory describing it.
        float shape[shape_values];
        landmark_model_fit(t->landmarks, image, start, shape);
        const fit_box box = box_from_shape(shape);
        landmark_memory_forget(track->memory);
        landmark_model_fit(t->landmarks, image, box, shape, track->memory);
        last_start = k;
        const float doubt = keypoint_disagreement(shape, c);
        if (k == 0 || doubt < best_doubt) {
            std::memcpy(best, shape, sizeof best);
            best_box = box;
            best_doubt = doubt;
            best_start = k;
        }
        if (best_doubt <= fit_doubtful)
            break;
    }
    if (!aside && best_doubt > fit_not_a_face)
        return false;
    track->box = best_box;
    std::memcpy(track->shape, best, sizeof best);
    // A later start lost: the memory must describe the fit kept.
    if (best_start != last_start) {
        landmark_memory_forget(track->memory);
        landmark_model_fit(t->landmarks, image, track->box, track->shape, track->memory);
    }
    track->seen = box_around_shape(track->shape);
    box_look(image, track->seen, track->look);
    track->still = false;
    track->rested = false;
    return true;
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
    return cx >= 0 && cy >= 0 && cx < static_cast<float>(image.width) &&
           cy < static_cast<float>(image.height);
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

// The box still holds some picture: an 8x8 grid of samples that is not
// nearly flat. A face that has gone from a plain background fails it.
bool textured(const gray_view &image, const fit_box &box)
{
    float sum = 0, sum2 = 0;
    int n = 0;
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
            const long x =
                std::lround(box.left + (static_cast<float>(gx) + 0.5f) * box_width(box) / 8);
            const long y =
                std::lround(box.top + (static_cast<float>(gy) + 0.5f) * (box.bottom - box.top) / 8);
            if (x < 0 || y < 0 || x >= image.width || y >= image.height)
                continue;
            const float v = image.data[y * static_cast<long>(image.stride) + x];
            sum += v;
            sum2 += v * v;
            ++n;
        }
    if (n < 16)
        return false;
    const float mean = sum / static_cast<float>(n);
    return sum2 / static_cast<float>(n) - mean * mean > 16.0f;
}

// Moves track `from` to slot `to` (to <= from) while compacting the list;
// the tracks swap places, so that every slot keeps a memory of its own.
void keep(face_stream *s, int from, int to)
{
    if (from != to)
        std::swap(s->tracks[from], s->tracks[to]);
}

// A lost face: the stream wants a detection at once, and an outcome in
// flight, taken from a picture before this one, is not merged.
void lose_track(face_stream *s)
{
    s->detection_due = true;
    ++s->generation;
}

// Refits every track around its previous position; drops the ones whose
// fit no longer holds (not believable as the same face, or its box no
// longer looks like what it showed) and asks for a detection then.
void follow_tracks(face_tracker *t, face_stream *s, const gray_view &image)
{
    int kept = 0;
    for (int i = 0; i < s->track_count; ++i) {
        face_track &track = s->tracks[i];
        uint8_t now[look_samples];
        box_look(image, track.seen, now);
        // A face that held still and whose box shows the same picture: its
        // fit waits for the next frame.
        track.rested =
            track.still && !track.rested && look_change(now, track.look) < still_look_change;
        if (!track.rested) {
            const fit_box box = steady_box(track.box, box_from_shape(track.shape));
            float fit[shape_values];
            landmark_model_fit(t->landmarks, image, box, fit, track.memory);
            const fit_box seen = box_around_shape(fit);
            if (!textured(image, box) || !plausible(box, seen, image)) {
                lose_track(s);
                continue;
            }
            box_look(image, seen, now);
            if (look_likeness(track.look, now) < lost_look_likeness) {
                lose_track(s);
                continue;
            }
            track.box = box;
            track.seen = seen;
            std::memcpy(track.look, now, sizeof now);
            track.still = smooth_towards(track.shape, fit, box_width(box));
        }
        const fit_box &box = track.box;
        // Two tracks that have run onto one face: the older one stays.
        bool duplicate = false;
        for (int j = 0; j < kept && !duplicate; ++j)
            duplicate = box_overlap(s->tracks[j].box, box) > 0.5f;
        if (!duplicate)
            keep(s, i, kept++);
    }
    s->track_count = kept;
}

// A candidate's box and a track's are of one face: they overlap enough, or
// the candidate's centre lies well inside the track's box (a small face's
// boxes, a few pixels off, overlap little).
bool same_face(const fit_box &track, const fit_box &candidate)
{
    if (box_overlap(track, candidate) > 0.3f)
        return true;
    const float cx = (candidate.left + candidate.right) / 2;
    const float cy = (candidate.top + candidate.bottom) / 2;
    const float mx = 0.25f * (track.right - track.left), my = 0.25f * (track.bottom - track.top);
    const float w = candidate.right - candidate.left;
    return cx > track.left + mx && cx < track.right - mx && cy > track.top + my &&
           cy < track.bottom - my && w > 0.5f * box_width(track) && w < 2 * box_width(track);
}

// The whole-frame detection of a job, on the detection thread (or, in
// image mode, the caller's): candidates, the known tracks they confirm, a
// second look at the known tracks that none confirms, and whether each
// other candidate is believable as a new face.
void run_detection(void *opaque)
{
    detect_job &job = *static_cast<detect_job *>(opaque);
    const face_candidate *found = job.found;
    // The small faces followed are looked for at their own scale every time.
    const float small = blazeface_small_face(job.view);
    float focus[GC_FACE_MAX][2];
    int focus_count = 0;
    for (int k = 0; k < job.known_count; ++k) {
        const fit_box &b = job.known[k].box;
        if (b.right - b.left < small) {
            focus[focus_count][0] = (b.left + b.right) / 2;
            focus[focus_count++][1] = (b.top + b.bottom) / 2;
        }
    }
    const int n = blazeface_detect(job.detector, job.view, detect_threshold, job.found,
                                   detect_found_max, job.fine_tiles, focus, focus_count);
    bool used[detect_found_max] = {};
    job.found_count = n;
    for (int k = 0; k < job.known_count; ++k) {
        int best = -1;
        float best_overlap = 0;
        for (int j = 0; j < n; ++j) {
            const fit_box at = box_from_keypoints(job.found[j], job.anchors);
            const float o = box_overlap(job.known[k].box, at);
            if (!used[j] && same_face(job.known[k].box, at) && o >= best_overlap) {
                best = j;
                best_overlap = o;
            }
        }
        job.matched[k] = best;
        job.still_there[k] = false;
        if (best >= 0) {
            used[best] = true;
            continue;
        }
        const fit_box &b = job.known[k].box;
        face_candidate c{};
        c.left = b.left;
        c.top = b.top;
        c.right = b.right;
        c.bottom = b.bottom;
        job.still_there[k] = blazeface_verify(job.detector, job.view, c) >= verify_threshold;
    }
    for (int j = 0; j < n; ++j)
        job.fresh[j] =
            !used[j] && (found[j].score >= detect_sure_score ||
                         blazeface_verify(job.detector, job.view, found[j]) >= verify_threshold);
}

// Folds a finished detection into the stream's tracks: confirms the tracks
// it found, forgets those missed twice in a row or missed once and not seen
// by the second look, and starts tracks for new faces, fitted on this frame.
void merge_detection(face_tracker *t, face_stream *s, const detect_job &job, const gray_view &image)
{
    int kept = 0;
    for (int i = 0; i < s->track_count; ++i) {
        face_track &track = s->tracks[i];
        int k = 0;
        while (k < job.known_count && job.known[k].id != track.id)
            ++k;
        if (k < job.known_count) {
            if (job.matched[k] >= 0) {
                track.score = job.found[job.matched[k]].score;
                track.misses = 0;
            } else if (++track.misses >= 2 || !job.still_there[k]) {
                continue;
            }
        }
        keep(s, i, kept++);
    }
    s->track_count = kept;
    for (int j = 0; j < job.found_count && s->track_count < GC_FACE_MAX; ++j) {
        if (!job.fresh[j])
            continue;
        // A face that a track already follows, found in a frame of a while ago.
        const fit_box at = box_from_keypoints(job.found[j], t->anchors);
        bool followed = false;
        for (int i = 0; i < s->track_count && !followed; ++i)
            followed = same_face(s->tracks[i].box, at);
        if (followed)
            continue;
        face_track &track = s->tracks[s->track_count];
        if (!fit_new(t, image, job.found[j], &track))
            continue;
        ++s->track_count;
        track.id = t->next_id++;
        if (t->next_id <= 0)
            t->next_id = 1;
        track.score = job.found[j].score;
        track.misses = 0;
    }
}

void reset_stream(face_stream *s, int32_t width, int32_t height, int32_t rotation)
{
    s->in_use = true;
    ++s->generation;
    s->width = width;
    s->height = height;
    s->rotation = rotation;
    s->track_count = 0;
    s->frames_since_detection = 0;
    s->detection_due = true;
}

// The stream a frame belongs to: one of its size and rotation whose last
// thumbnail is near enough, else a free or the least recently seen slot,
// started afresh.
int pick_stream(face_tracker *t, const gray_view &image, int32_t rotation)
{
    uint8_t thumb[thumb_cells];
    plane_thumbnail(image, thumb);
    int best = -1;
    float best_difference = same_stream_difference;
    for (int i = 0; i < stream_max; ++i) {
        const face_stream &s = t->streams[i];
        if (!s.in_use || s.width != image.width || s.height != image.height ||
            s.rotation != rotation)
            continue;
        const float d = thumbnail_difference(s.thumb, thumb);
        if (d < best_difference) {
            best = i;
            best_difference = d;
        }
    }
    if (best < 0) {
        best = 0;
        for (int i = 0; i < stream_max; ++i) {
            const face_stream &s = t->streams[i];
            if (!s.in_use) {
                best = i;
                break;
            }
            if (s.last_frame < t->streams[best].last_frame)
                best = i;
        }
        reset_stream(&t->streams[best], image.width, image.height, rotation);
    }
    face_stream &s = t->streams[best];
    std::memcpy(s.thumb, thumb, sizeof thumb);
    s.last_frame = t->frame_count;
    return best;
}

// A finished detection: merged when it is this stream's and the stream's
// picture is still the one it was handed; given up when its stream has
// changed or no longer shows frames; otherwise kept for its stream.
void collect_detection(face_tracker *t, int stream, const gray_view &image, bool wait)
{
    if (detect_thread_state(t->thread, wait) != detect_state::done)
        return;
    const detect_job &job = *t->job;
    const face_stream &owner = t->streams[job.stream];
    if (job.stream == stream) {
        if (owner.generation == job.generation)
            merge_detection(t, &t->streams[stream], job, image);
    } else if (owner.generation == job.generation &&
               owner.last_frame + stale_outcome_frames >= t->frame_count) {
        return;
    }
    detect_thread_release(t->thread);
}

// A part of the picture away from the followed faces changed since the
// last detection: it may hold a face that came in.
bool picture_changed(const face_stream &s, const gray_view &image)
{
    bool faces[thumb_cells] = {};
    for (int i = 0; i < s.track_count; ++i)
        thumbnail_cover(s.tracks[i].box, image.width, image.height, faces);
    return thumbnail_largest_difference(s.detected_thumb, s.thumb, faces) > picture_change_levels;
}

// Hands the thread a copy of this frame when the stream wants a detection
// and the thread is free.
void start_detection(face_tracker *t, int stream, const gray_view &image)
{
    face_stream &s = t->streams[stream];
    const int interval = s.track_count > 0 ? track_redetect_interval : track_redetect_interval_idle;
    const int gap = s.track_count > 0 ? picture_change_gap_tracking : picture_change_gap;
    if (!s.detection_due && s.frames_since_detection < interval &&
        !(s.frames_since_detection >= gap && picture_changed(s, image)))
        return;
    if (detect_thread_state(t->thread, false) != detect_state::idle)
        return;
    detect_job &job = *t->job;
    const size_t bytes = static_cast<size_t>(image.width) * image.height;
    try {
        if (job.pixels.size() < bytes)
            job.pixels.resize(bytes);
    } catch (...) { // out of memory: the next frame tries again
        return;
    }
    for (int32_t y = 0; y < image.height; ++y)
        std::memcpy(&job.pixels[static_cast<size_t>(y) * image.width],
                    image.data + static_cast<size_t>(y) * image.stride, image.width);
    job.stream = stream;
    job.fine_tiles = s.track_count == 0 || s.detections % detect_fine_every_tracking == 0
                         ? detect_fine_tiles_video
                         : 0;
    ++s.detections;
    job.generation = s.generation;
    job.view = gray_view{job.pixels.data(), image.width, image.height, image.width};
    job.known_count = s.track_count;
    for (int i = 0; i < s.track_count; ++i)
        job.known[i] = track_snapshot{s.tracks[i].id, s.tracks[i].box};
    detect_thread_submit(t->thread);
    std::memcpy(s.detected_thumb, s.thumb, sizeof s.thumb);
    s.frames_since_detection = 0;
    s.detection_due = false;
}

// Image mode: every frame is a picture of its own, detected in full on the
// caller's thread.
void detect_still(face_tracker *t, const gray_view &image)
{
    face_stream &s = t->streams[0];
    s.track_count = 0;
    detect_job &job = *t->job;
    job.view = image;
    job.fine_tiles = detect_fine_tiles_still;
    job.known_count = 0;
    run_detection(&job);
    merge_detection(t, &s, job, image);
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
    t->job = new (std::nothrow) detect_job{};
    t->landmarks = t->job ? landmark_model_load(landmarks_path) : nullptr;
    for (face_stream &s : t->streams)
        for (face_track &track : s.tracks)
            if (t->landmarks && !(track.memory = landmark_memory_create(t->landmarks))) {
                face_tracker_destroy(t);
                return nullptr;
            }
    if (t->landmarks) {
        start_anchors_from(landmark_model_mean_shape(t->landmarks), &t->anchors);
        t->job->anchors = t->anchors;
    }
    t->detector = t->landmarks ? blazeface_load(detector_path, verifier_path) : nullptr;
    if (!t->detector) {
        face_tracker_destroy(t);
        return nullptr;
    }
    t->job->detector = t->detector;
    if (config & gc_config_video) {
        try {
            t->job->pixels.resize(detect_copy_reserve);
        } catch (...) { // out of memory
            face_tracker_destroy(t);
            return nullptr;
        }
        t->thread = detect_thread_start(run_detection, t->job);
        if (!t->thread) {
            face_tracker_destroy(t);
            return nullptr;
        }
    }
    return t;
}

void face_tracker_destroy(face_tracker *t)
{
    if (!t)
        return;
    // The thread may be using the detector and the job.
    detect_thread_stop(t->thread);
    blazeface_free(t->detector);
    for (face_stream &s : t->streams)
        for (face_track &track : s.tracks)
            landmark_memory_free(track.memory);
    landmark_model_free(t->landmarks);
    delete t->job;
    delete t;
}

const face_stream &face_tracker_update(face_tracker *t, const gray_view &image, int32_t rotation,
                                       uint64_t detect_config)
{
    if (!(t->config & gc_config_video)) {
        t->current = 0;
        face_stream &s = t->streams[0];
        s.track_count = 0;
        if (detect_config & gc_detect_face)
            detect_still(t, image);
        return s;
    }
    ++t->frame_count;
    t->current = pick_stream(t, image, rotation);
    face_stream &s = t->streams[t->current];
    if (!(detect_config & gc_detect_face)) {
        s.track_count = 0;
        lose_track(&s);
        return s;
    }
    follow_tracks(t, &s, image);
    collect_detection(t, t->current, image, (detect_config & gc_detect_settle) != 0);
    ++s.frames_since_detection;
    start_detection(t, t->current, image);
    return s;
}
