// The open backend on its own, called through the face SDK boundary the
// way the worker calls it: steady-state video tracking against a full
// detection of the same frame, and the beautifier against an OpenCV
// bilateral filter over the face box. Both on a 1080p NV12 photograph.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <GLFW/glfw3.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_frames.h"
#include "bench_photo.h"
#include "bench_registry.h"
#include "bench_tracking.h"
#include "face_sdk.h"
#include "glowcam_face_record.h"
#include "paired.h"

#ifndef GLOWCAM_MODEL_PATH
#error "GLOWCAM_MODEL_PATH must name the face model file"
#endif

namespace
{
const bench_frame &photo_nv12_1080p(void)
{
    static bench_frame frame = [] {
        bench_frame f;
        bench_picture pic =
            bench_load_photo(bench_testdata(bench_photo), 1920, 1080, bench_photo_zoom);
        if (pic.width)
            bench_make_frame(f, BENCH_NV12, pic);
        return f;
    }();
    return frame;
}

void tracking(benchmark::State &state)
{
    const bench_frame &frame = photo_nv12_1080p();
    st_handle_t video, image;
    if (!bench_open_trackers(state, frame, GLOWCAM_MODEL_PATH, &video, &image))
        return;
    static st_mobile_human_action_t video_result, image_result;
    // Steady state: the face has been found and is being followed.
    for (int i = 0; i < 10; ++i)
        bench_detect(video, frame, &video_result, nullptr, bench_detect_settled);
    bench_detect(image, frame, &image_result);

    run_paired(
        state, [&] { benchmark::DoNotOptimize(bench_detect(image, frame, &image_result)); },
        [&] { benchmark::DoNotOptimize(bench_detect(video, frame, &video_result)); });
    const auto *rec = reinterpret_cast<const gc_human_action *>(video_result.opaque);
    state.counters["faces"] = rec->magic == GC_RECORD_MAGIC ? rec->face_count : 0;
    st_mobile_human_action_destroy(video);
    st_mobile_human_action_destroy(image);
}

// A hidden window whose OpenGL context is current on this thread while
// the value lives, as the beautifier needs.
struct gl_scope {
    GLFWwindow *window = nullptr;
    gl_scope()
    {
        if (!glfwInit())
            return;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(10, 10, "bench", nullptr, nullptr);
        if (window)
            glfwMakeContextCurrent(window);
    }
    ~gl_scope()
    {
        if (window) {
            glfwMakeContextCurrent(nullptr);
            glfwDestroyWindow(window);
        }
        glfwTerminate();
    }
};

// The largest face of the photograph, as the tracker reports it, and a
// record holding that face alone, to hand to the beautifier. Width 0 when
// no face was found.
struct face_found {
    cv::Rect box;
    st_mobile_human_action_t record;
};

const face_found &photo_face(void)
{
    static face_found found = [] {
        face_found f{};
        const bench_frame &frame = photo_nv12_1080p();
        st_handle_t tracker = nullptr;
        if (!frame.width ||
            st_mobile_human_action_create(GLOWCAM_MODEL_PATH, bench_image_config, &tracker) != 0)
            return f;
        // A full detection of the still frame, on this thread.
        bench_detect(tracker, frame, &f.record);
        st_mobile_human_action_destroy(tracker);
        auto *rec = reinterpret_cast<gc_human_action *>(f.record.opaque);
        if (rec->magic != GC_RECORD_MAGIC)
            return f;
        int largest = -1;
        cv::Rect image(0, 0, int(frame.width), int(frame.height));
        for (int i = 0; i < std::min(rec->face_count, int32_t(GC_FACE_MAX)); ++i) {
            const gc_face &face = rec->faces[i];
            cv::Rect box(int(std::floor(face.left)), int(std::floor(face.top)),
                         int(std::ceil(face.right - face.left)),
                         int(std::ceil(face.bottom - face.top)));
            box &= image;
            if (box.area() > f.box.area()) {
                f.box = box;
                largest = i;
            }
        }
        if (largest >= 0) {
            rec->faces[0] = rec->faces[largest];
            rec->face_count = 1;
        }
        return f;
    }();
    return found;
}

void beautify(benchmark::State &state)
{
    const face_found &face = photo_face();
    if (face.box.area() == 0) {
        state.SkipWithError("not measured: no face found on the photograph");
        return;
    }
    gl_scope gl;
    st_handle_t handle = nullptr;
    if (!gl.window || st_mobile_beautify_create(&handle) != 0 || !handle) {
        state.SkipWithError("the beautifier could not be created");
        return;
    }
    // Smoothing, whitening, reddening, enlarge eye and shrink face at 0.5.
    for (int32_t id : {3, 4, 1, 5, 6})
        st_mobile_beautify_setparam(handle, id, 0.5f);

    bench_frame frame = photo_nv12_1080p();
    cv::Mat luma(int(frame.height), int(frame.width), CV_8UC1, frame.pristine.data(),
                 frame.line_sizes[0]);
    cv::Mat face_luma = luma(face.box).clone(), smoothed(face_luma.size(), face_luma.type());

    auto bilateral = [&] {
        cv::bilateralFilter(face_luma, smoothed, 9, 30.0, 7.0);
        benchmark::ClobberMemory();
    };
    auto beautifier = [&] {
        st_result_t r = st_mobile_beautify_process_buffer(
            handle, frame.planes[0], bench_code_nv12, int32_t(frame.width), int32_t(frame.height),
            int32_t(frame.line_sizes[0]), ST_ROTATE_NONE, &face.record, frame.planes[0],
            bench_code_nv12, nullptr);
        benchmark::DoNotOptimize(r);
    };
    bilateral();
    beautifier();
    frame.restore();
    // Each frame starts from the photograph again.
    run_paired(state, bilateral, beautifier, [&] { frame.restore(); });
    state.counters["face_px"] = face.box.width;
    st_mobile_beautify_destroy(handle);
}
} // namespace

void register_backend(bench_registry &reg)
{
    // Video mode runs a whole-frame detection every 30 tracked frames: the
    // steady state is a whole number of such cycles.
    auto *t = reg.add_paired("tracker", "tracker/NV12_1080p", "full detection, same frame", 0.1,
                             tracking);
    if (!reg.smoke)
        t->Iterations(60);
    reg.add_paired("beautifier", "beautify/NV12_1080p", "OpenCV bilateral d=9, face box", 1.0 / 3,
                   beautify);
}
