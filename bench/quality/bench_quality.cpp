// Landmark quality of the tracker against dlib's own pipeline (its HOG face
// detector without upsampling, then the 68-point predictor our landmark file
// is repacked from), side by side on the same frames: every frontal face of
// the test photographs that dlib's detector finds in the full photograph,
// several times, turned by up to 30 degrees either way, pasted onto a
// face-free 1280x720 picture at each face width, with a camera's noise.
// The reference points are dlib's predictor started from dlib's box on the
// full photograph, carried into the frame with the paste. Per width: faces
// found, their median NME (mean point distance over the distance of the
// outer eye corners) and the fits with an NME above 0.10, for both. Then
// jitter on a still face with fresh noise on every frame: the tracker in
// video mode against dlib fitting every frame afresh; and faces reported on
// face-free pictures.
//
//   glowcam_quality_bench [--quick] [--verbose] [--widths 32,48,...] [--base LIB]
//
// --base: another build of the backend (its libst_mobile.so), run on the
// same frames beside ours ("base"): before and after a change in one run.
// --verbose also names every fit of ours with an NME above 0.10.
// --quick: two faces at two widths, a few frames of jitter (the program
// works; its figures mean little).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "face_paste.h"
#include "face_sdk.h"
#include "glowcam_face_config.h"
#include "glowcam_face_record.h"
#include "photo_faces.h"
#include "shared_library.h"
#include "test_photo.h"

namespace
{

constexpr int points = 68;
constexpr int frame_width = 1280, frame_height = 720;
constexpr double noise_sigma = 2.5;
constexpr int turns_per_face = 4;
constexpr float max_degrees = 30;
constexpr float bad_fit = 0.10f;

struct shape {
    float xy[2 * points];
};

struct source_face {
    int photo;
    dlib::rectangle box; // dlib's, in the photograph
    shape reference;     // dlib's predictor in that box
};

struct sample {
    int face;
    float degrees;
    float place_x, place_y; // 0..1 of the room left in the frame
};

// A backend's tracker calls: the one linked in, or another build's, loaded.
struct backend {
    decltype(&st_mobile_human_action_create) create = st_mobile_human_action_create;
    decltype(&st_mobile_human_action_detect) detect = st_mobile_human_action_detect;
    decltype(&st_mobile_human_action_destroy) destroy = st_mobile_human_action_destroy;
    st_handle_t image = nullptr;
};

// Null pointers when the library or one of its calls is missing.
backend load_backend(const char *path)
{
    backend b{nullptr, nullptr, nullptr, nullptr};
    // The backend makes no calls of its own through the symbols it exports,
    // so the linked backend's cannot stand in for them.
    void *lib = shared_library_open(path);
    if (!lib) {
        std::fprintf(stderr, "%s\n", shared_library_error());
        return b;
    }
    b.create = reinterpret_cast<decltype(b.create)>(
        shared_library_symbol(lib, "st_mobile_human_action_create"));
    b.detect = reinterpret_cast<decltype(b.detect)>(
        shared_library_symbol(lib, "st_mobile_human_action_detect"));
    b.destroy = reinterpret_cast<decltype(b.destroy)>(
        shared_library_symbol(lib, "st_mobile_human_action_destroy"));
    return b;
}

struct pipelines {
    backend ours, base;
    bool with_base = false;
    dlib::frontal_face_detector hog = dlib::get_frontal_face_detector();
    dlib::shape_predictor predictor;
};

cv::Mat load_gray(const std::string &relative)
{
    return cv::imread(test_photo_path(GLOWCAM_TESTDATA, relative), cv::IMREAD_GRAYSCALE);
}

shape dlib_fit(pipelines &p, const cv::Mat &gray, const dlib::rectangle &box)
{
    const dlib::cv_image<uint8_t> img(gray);
    const dlib::full_object_detection d = p.predictor(img, box);
    shape s;
    for (int i = 0; i < points; ++i) {
        s.xy[2 * i] = static_cast<float>(d.part(i).x());
        s.xy[2 * i + 1] = static_cast<float>(d.part(i).y());
    }
    return s;
}

float centre_distance(const float *a, const float *b)
{
    float ax = 0, ay = 0, bx = 0, by = 0;
    for (int i = 0; i < points; ++i) {
        ax += a[2 * i] / points;
        ay += a[2 * i + 1] / points;
        bx += b[2 * i] / points;
        by += b[2 * i + 1] / points;
    }
    return std::hypot(ax - bx, ay - by);
}

float eye_corners(const float *xy)
{
    return std::hypot(xy[2 * 45] - xy[2 * 36], xy[2 * 45 + 1] - xy[2 * 36 + 1]);
}

// The tracker's faces of a grey frame, through its public calls.
std::vector<shape> our_faces(const backend &b, st_handle_t tracker, const cv::Mat &gray,
                             uint64_t config)
{
    static st_mobile_human_action_t record;
    std::vector<shape> out;
    if (b.detect(tracker, gray.data, ST_PIXEL_FORMAT_GRAY, gray.cols, gray.rows,
                 static_cast<int>(gray.step), ST_ROTATE_NONE, config, &record) != 0)
        return out;
    const auto *rec = reinterpret_cast<const gc_human_action *>(record.opaque);
    for (int f = 0; f < rec->face_count; ++f) {
        shape s;
        for (int i = 0; i < points; ++i) {
            s.xy[2 * i] = rec->faces[f].landmarks[i].x;
            s.xy[2 * i + 1] = rec->faces[f].landmarks[i].y;
        }
        out.push_back(s);
    }
    return out;
}

std::vector<shape> dlib_faces(pipelines &p, const cv::Mat &gray)
{
    std::vector<shape> out;
    for (const dlib::rectangle &r : p.hog(dlib::cv_image<uint8_t>(gray)))
        out.push_back(dlib_fit(p, gray, r));
    return out;
}

// The fit of `found` that belongs to the reference face (its centre within
// half the eye-corner distance... of the face's width), or null.
const shape *matching(const std::vector<shape> &found, const shape &reference)
{
    const float reach = 0.5f * 2.2f * eye_corners(reference.xy);
    const shape *best = nullptr;
    float best_distance = reach;
    for (const shape &s : found) {
        const float d = centre_distance(s.xy, reference.xy);
        if (d < best_distance) {
            best = &s;
            best_distance = d;
        }
    }
    return best;
}

float median(std::vector<float> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5f * (v[n / 2 - 1] + v[n / 2]);
}

struct tally {
    int found = 0, bad = 0;
    std::vector<float> nme;
    void add(const shape *fit, const shape &reference)
    {
        if (!fit)
            return;
        ++found;
        nme.push_back(landmark_nme(fit->xy, reference.xy));
        bad += nme.back() > bad_fit;
    }
};

// The paste of sample `s` at face width `width` (dlib's box width).
face_paste paste_of(const source_face &f, const sample &s, float width)
{
    face_paste p;
    const dlib::rectangle &b = f.box;
    p.source_x = 0.5f * static_cast<float>(b.left() + b.right());
    p.source_y = 0.5f * static_cast<float>(b.top() + b.bottom());
    p.scale = width / static_cast<float>(b.width());
    p.degrees = s.degrees;
    p.radius = 1.1f * width;
    const float room_x = frame_width - 2 * p.radius, room_y = frame_height - 2 * p.radius;
    p.frame_x = room_x > 0 ? p.radius + s.place_x * room_x : frame_width / 2.0f;
    p.frame_y = room_y > 0 ? p.radius + s.place_y * room_y : frame_height / 2.0f;
    return p;
}

std::vector<int> parse_widths(const char *list)
{
    std::vector<int> w;
    for (const char *c = list; *c;) {
        w.push_back(std::atoi(c));
        while (*c && *c != ',')
            ++c;
        if (*c)
            ++c;
    }
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = false, verbose = false;
    const char *base_path = nullptr;
    std::vector<int> widths = {32, 48, 64, 96, 160, 320, 640};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else if (std::strcmp(argv[i], "--widths") == 0 && i + 1 < argc)
            widths = parse_widths(argv[++i]);
        else if (std::strcmp(argv[i], "--base") == 0 && i + 1 < argc)
            base_path = argv[++i];
    }
    if (quick)
        widths = {64, 320};
    pipelines p;
    dlib::deserialize(GLOWCAM_LANDMARK_FILE) >> p.predictor;
    if (base_path) {
        p.base = load_backend(base_path);
        p.with_base = true;
        if (!p.base.create || !p.base.detect || !p.base.destroy)
            return 1;
    }
    for (backend *b : {&p.ours, &p.base})
        if ((b == &p.ours || p.with_base) &&
            b->create(GLOWCAM_MODEL_PATH, GC_TRACKER_CONFIG_IMAGE, &b->image) != 0) {
            std::fprintf(stderr, "no tracker from %s\n", GLOWCAM_MODEL_PATH);
            return 1;
        }

    // The faces: dlib's detections on the full photographs that match a
    // listed face.
    const std::vector<photo_faces> &photos = all_photo_faces();
    std::vector<cv::Mat> grays;
    std::vector<source_face> faces;
    for (size_t i = 0; i < photos.size(); ++i) {
        grays.push_back(load_gray(photos[i].file));
        const cv::Mat &g = grays.back();
        const std::vector<dlib::rectangle> hog = p.hog(dlib::cv_image<uint8_t>(g));
        for (const photo_face_box &listed : photos[i].faces) {
            const dlib::rectangle want(std::lround(listed.left), std::lround(listed.top),
                                       std::lround(listed.right), std::lround(listed.bottom));
            for (const dlib::rectangle &r : hog) {
                const double inter = static_cast<double>(want.intersect(r).area());
                if (inter / (static_cast<double>(want.area() + r.area()) - inter) > 0.3) {
                    faces.push_back(source_face{static_cast<int>(i), r, dlib_fit(p, g, r)});
                    break;
                }
            }
        }
    }
    cv::Mat background;
    cv::resize(load_gray("nofaces-coffee.png"), background, cv::Size(frame_width, frame_height), 0,
               0, cv::INTER_LINEAR);
    cv::RNG rng(2024);
    std::vector<sample> samples;
    for (size_t f = 0; f < faces.size(); ++f)
        for (int k = 0; k < turns_per_face; ++k)
            samples.push_back(sample{static_cast<int>(f),
                                     static_cast<float>(rng.uniform(-max_degrees, max_degrees)),
                                     static_cast<float>(rng.uniform(0.0, 1.0)),
                                     static_cast<float>(rng.uniform(0.0, 1.0))});
    if (quick)
        samples.resize(std::min<size_t>(samples.size(), 2));
    std::printf("%zu faces of %zu photographs found by dlib in full; %zu samples, turned by up to "
                "%.0f degrees, noise sigma %.1f\n\n",
                faces.size(), photos.size(), samples.size(), max_degrees, noise_sigma);
    std::printf(
        "| face width | found, base / ours / dlib | NME > 0.10, base / ours / dlib | median "
        "NME, base / ours / dlib |\n|---|---|---|---|\n");
    for (int width : widths) {
        tally base, ours, theirs;
        // Each width's noise of its own: its figures do not depend on the
        // widths run before it.
        cv::RNG noise(static_cast<uint64_t>(width));
        for (const sample &s : samples) {
            const source_face &f = faces[s.face];
            const face_paste paste = paste_of(f, s, static_cast<float>(width));
            const cv::Mat frame =
                face_paste_frame(grays[f.photo], background, paste, noise_sigma, noise);
            shape reference;
            face_paste_points(paste, f.reference.xy, points, reference.xy);
            const std::vector<shape> a =
                our_faces(p.ours, p.ours.image, frame, ST_DETECT_CONFIG_FACE);
            if (p.with_base)
                base.add(matching(our_faces(p.base, p.base.image, frame, ST_DETECT_CONFIG_FACE),
                                  reference),
                         reference);
            const std::vector<shape> b = dlib_faces(p, frame);
            ours.add(matching(a, reference), reference);
            theirs.add(matching(b, reference), reference);
            if (verbose && !ours.nme.empty() && matching(a, reference) && ours.nme.back() > bad_fit)
                std::printf("  width %d: face %d (%s) turned %.0f: NME %.3f\n", width, s.face,
                            photos[f.photo].file, s.degrees, ours.nme.back());
        }
        std::printf("| %d | %d / %d / %d | %d / %d / %d | %.4f / %.4f / %.4f |\n", width,
                    base.found, ours.found, theirs.found, base.bad, ours.bad, theirs.bad,
                    median(base.nme), median(ours.nme), median(theirs.nme));
        std::fflush(stdout);
    }

    // Jitter: one still face, fresh noise on every frame; the spread of each
    // point about its mean over the frames, in eye-corner distances.
    const int still_faces = quick ? 1 : 8, frames = quick ? 6 : 40, settle = quick ? 2 : 10;
    std::printf("\n| face width | jitter, base (video) / ours (video) / dlib (per frame) "
                "|\n|---|---|\n");
    for (int width : quick ? std::vector<int>{320} : std::vector<int>{160, 320, 640}) {
        std::vector<float> base, ours, theirs;
        for (int k = 0; k < still_faces && k < static_cast<int>(faces.size()); ++k) {
            const source_face &f = faces[(k * 5) % faces.size()];
            const sample s{0, 0, 0.5f, 0.5f};
            const face_paste paste = paste_of(f, s, static_cast<float>(width));
            shape reference;
            face_paste_points(paste, f.reference.xy, points, reference.xy);
            st_handle_t video = nullptr, base_video = nullptr;
            if (p.ours.create(GLOWCAM_MODEL_PATH, ST_TRACKER_CONFIG_VIDEO, &video) != 0 ||
                (p.with_base &&
                 p.base.create(GLOWCAM_MODEL_PATH, ST_TRACKER_CONFIG_VIDEO, &base_video) != 0))
                return 1;
            std::vector<shape> a, b, c;
            for (int n = 0; n < frames; ++n) {
                const cv::Mat frame =
                    face_paste_frame(grays[f.photo], background, paste, noise_sigma, rng);
                const std::vector<shape> tracked =
                    our_faces(p.ours, video, frame, ST_DETECT_CONFIG_FACE | GC_DETECT_SETTLE);
                const shape *mine = matching(tracked, reference);
                std::vector<shape> base_tracked;
                if (p.with_base)
                    base_tracked = our_faces(p.base, base_video, frame,
                                             ST_DETECT_CONFIG_FACE | GC_DETECT_SETTLE);
                const shape *theirs_base = matching(base_tracked, reference);
                // dlib on the face's neighbourhood only: the same detections, sooner.
                const int side = std::min(frame_height, static_cast<int>(3 * paste.radius));
                const cv::Rect around(
                    std::clamp(static_cast<int>(paste.frame_x) - side / 2, 0, frame_width - side),
                    std::clamp(static_cast<int>(paste.frame_y) - side / 2, 0, frame_height - side),
                    side, side);
                std::vector<shape> found = dlib_faces(p, frame(around).clone());
                for (shape &sh : found)
                    for (int i = 0; i < points; ++i) {
                        sh.xy[2 * i] += static_cast<float>(around.x);
                        sh.xy[2 * i + 1] += static_cast<float>(around.y);
                    }
                const shape *dl = matching(found, reference);
                if (n < settle)
                    continue;
                if (mine)
                    a.push_back(*mine);
                if (dl)
                    b.push_back(*dl);
                if (theirs_base)
                    c.push_back(*theirs_base);
            }
            p.ours.destroy(video);
            if (p.with_base)
                p.base.destroy(base_video);
            auto spread = [&](const std::vector<shape> &fits) {
                if (fits.size() < 2)
                    return NAN;
                const double count = static_cast<double>(fits.size());
                double sum = 0;
                for (int i = 0; i < points; ++i) {
                    double mx = 0, my = 0;
                    for (const shape &fit : fits) {
                        mx += fit.xy[2 * i] / count;
                        my += fit.xy[2 * i + 1] / count;
                    }
                    double var = 0;
                    for (const shape &fit : fits)
                        var += (std::pow(fit.xy[2 * i] - mx, 2) +
                                std::pow(fit.xy[2 * i + 1] - my, 2)) /
                               count;
                    sum += std::sqrt(var) / points;
                }
                return static_cast<float>(sum / eye_corners(reference.xy));
            };
            ours.push_back(spread(a));
            theirs.push_back(spread(b));
            base.push_back(spread(c));
        }
        std::printf("| %d | %.4f / %.4f / %.4f |\n", width, median(base), median(ours),
                    median(theirs));
    }

    // Face-free pictures, with noise, at two sizes each.
    int base_false = 0, ours_false = 0, theirs_false = 0, pictures = 0;
    for (const char *name : {"nofaces-chelsea.png", "nofaces-coffee.png", "nofaces-rocket.jpg"})
        for (double size : {1.0, 2.0}) {
            cv::Mat g;
            cv::resize(load_gray(name), g, cv::Size(), size, size, cv::INTER_LINEAR);
            cv::Mat noisy = g.clone();
            cv::randn(noisy, 0, noise_sigma);
            cv::add(g, noisy, noisy);
            ours_false += static_cast<int>(
                our_faces(p.ours, p.ours.image, noisy, ST_DETECT_CONFIG_FACE).size());
            if (p.with_base)
                base_false += static_cast<int>(
                    our_faces(p.base, p.base.image, noisy, ST_DETECT_CONFIG_FACE).size());
            theirs_false += static_cast<int>(p.hog(dlib::cv_image<uint8_t>(noisy)).size());
            ++pictures;
        }
    std::printf("\nfaces on %d face-free pictures: base %d, ours %d, dlib %d\n", pictures,
                base_false, ours_false, theirs_false);
    p.ours.destroy(p.ours.image);
    if (p.with_base)
        p.base.destroy(p.base.image);
    return 0;
}
