// Beautifier speed on one core: a 1080p NV12 frame with one face of about
// 300 pixels and one close-up face of about 600 pixels, smoothing, whitening, reddening, enlarge
// eye and shrink face at 0.5. Baselines measured in the same run: OpenCV's bilateral filter (d = 9)
// over the face box, on the luma and on the colour picture, and the upload and read-back of the
// frame through the GL context alone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "beautify_support.h"
#include "face_sdk.h"

using namespace beautify_test;

namespace
{

// One photograph prepared for timing: `nv12` and `rgba` hold the same 1080p picture as `bgr`,
// `rec` holds at most the largest face, and `box` is that face clipped to the picture, so it can
// be used directly as a crop.
struct scene {
    cv::Mat bgr;
    gc_human_action rec;
    cv::Rect box;
    frame nv12, rgba;
};

// sample2.jpg scaled so that its face box is `face_px` pixels wide, cut to
// 1080p around the face.
scene make_scene(double face_px)
{
    {
        scene c;
        const photo &p = load_photo("face-api/sample2.jpg");
        const gc_human_action found = tracker_faces(p.bgr);
        if (found.face_count < 1)
            return c;
        const gc_face &f0 = found.faces[0];
        // Scale that brings the detected width to the requested one: a face found 200 pixels wide
        // with `face_px` 600 gives k = 3.
        const double k = face_px / (f0.right - f0.left);
        cv::Mat big;
        cv::resize(p.bgr, big, cv::Size(), k, k, cv::INTER_CUBIC);
        const float cx = static_cast<float>(0.5f * (f0.left + f0.right) * k),
                    cy = static_cast<float>(0.5f * (f0.top + f0.bottom) * k);
        // The window is centred on the face but kept inside the scaled picture. With cx = 500 the
        // left edge would be -460, so it becomes 0 and the face sits left of the middle.
        const int x0 = std::clamp(int(cx) - 960, 0, big.cols - 1920);
        const int y0 = std::clamp(int(cy) - 540, 0, big.rows - 1080);
        c.bgr = big(cv::Rect(x0, y0, 1920, 1080)).clone();
        // Detection runs again on the cut picture because the record must be in its coordinates.
        // The new box can differ a little from `face_px`, which is why the benchmarks report
        // `box.width`.
        c.rec = tracker_faces(c.bgr);
        int best = -1;
        for (int i = 0; i < c.rec.face_count; ++i) {
            const gc_face &f = c.rec.faces[i];
            cv::Rect r(int(f.left), int(f.top), int(f.right - f.left), int(f.bottom - f.top));
            r &= cv::Rect(0, 0, c.bgr.cols, c.bgr.rows);
            // The `best < 0` test accepts the first face even if its clipped area is zero. After
            // that only a strictly larger box wins, so the earlier face is kept on a tie.
            if (best < 0 || r.area() > c.box.area())
                c.box = r, best = i;
        }
        if (best > 0) {
            c.rec.faces[0] = c.rec.faces[best];
        }
        // Cutting the record to one face keeps other people in the photograph out of the measured
        // work.
        c.rec.face_count = best >= 0 ? 1 : 0;
        c.nv12 = make_frame(c.bgr, 2, 0);
        c.rgba = make_frame(c.bgr, 6, 0);
        return c;
    }
}

// All three scenes are built on the first call, whichever width is asked for, and live until the
// program ends, so the references stay valid. Callers fetch their scene before the timed loop,
// which keeps scaling and detection out of the figures. Widths from 300 to 599 share one scene.
const scene &the_scene(int face_px)
{
    static scene near = make_scene(600.0), far = make_scene(300.0), small = make_scene(250.0);
    return face_px >= 600 ? near : (face_px >= 300 ? far : small);
}

// Args: {smoothing mode, face width, effects, pixel format code}.
void beautifier_run(benchmark::State &state)
{
    const scene &s = the_scene(int(state.range(1)));
    const int code =
        state.range(3) == ST_PIXEL_FORMAT_RGBA ? ST_PIXEL_FORMAT_RGBA : ST_PIXEL_FORMAT_NV12;
    const frame &input = code == ST_PIXEL_FORMAT_RGBA ? s.rgba : s.nv12;
    if (s.rec.face_count == 0) {
        state.SkipWithError("no face found on the photograph");
        return;
    }
    beautify_test::beautifier b;
    if (!b.h) {
        state.SkipWithError("the beautifier could not be created");
        return;
    }
    // Effects: 0 all five, 1 the tone edits alone, 2 the warps alone, 3 the
    // whole-image contrast and saturation alone.
    const int effects = int(state.range(2));
    for (int id : {SMOOTH, WHITEN, REDDEN})
        if (effects == 0 || effects == 1)
            b.set(id, 0.5f);
    for (int id : {ENLARGE_EYE, SHRINK_FACE})
        if (effects == 0 || effects == 2)
            b.set(id, 0.5f);
    for (int id : {CONTRAST, SATURATION})
        if (effects == 3)
            b.set(id, 0.5f);
    // The smoothing mode goes through the same float parameter call as the strengths, whichever
    // effects were chosen.
    b.set(SMOOTH_MODE, float(state.range(0)));
    // The beautifier writes its result over its input, so it works on this copy and the shared
    // scene stays unchanged for the next benchmark.
    frame f = input;
    st_mobile_human_action_t rec;
    record_to_sdk(s.rec, &rec);
    for (auto _ : state) {
        // Each iteration starts from the original pixels, otherwise it would beautify the previous
        // result again. The copy is made with the clock stopped.
        state.PauseTiming();
        std::memcpy(f.data(), input.bytes.data(), f.bytes.size());
        state.ResumeTiming();
        st_result_t r =
            st_mobile_beautify_process_buffer(b.h, f.data(), code, f.width, f.height, f.stride,
                                              ST_ROTATE_NONE, &rec, f.data(), code, nullptr);
        benchmark::DoNotOptimize(r);
    }
    state.counters["face_px"] = s.box.width;
}

void bilateral(benchmark::State &state)
{
    const scene &s = the_scene(int(state.range(1)));
    if (s.box.area() == 0) {
        state.SkipWithError("no face found on the photograph");
        return;
    }
    // Holds OpenCV to one thread, so the baseline is measured on one core like the beautifier. The
    // setting is global and stays in force after this benchmark.
    cv::setNumThreads(1);
    cv::Mat src;
    if (state.range(0) == 1) {
        // Wraps the luma plane at the start of the NV12 bytes without copying. The cast is needed
        // because this constructor takes a non-const pointer; the pixels are only read, by the
        // clone below.
        cv::Mat luma(s.bgr.rows, s.bgr.cols, CV_8UC1, const_cast<uint8_t *>(s.nv12.bytes.data()),
                     s.nv12.stride);
        src = luma(s.box).clone();
    } else {
        src = s.bgr(s.box).clone();
    }
    // Allocated with the final size and type, so the filter reuses it and no allocation is timed.
    // The filter leaves `src` untouched, so nothing has to be restored between iterations.
    cv::Mat dst(src.size(), src.type());
    for (auto _ : state) {
        cv::bilateralFilter(src, dst, 9, 30.0, 7.0);
        benchmark::ClobberMemory();
    }
    state.counters["face_px"] = s.box.width;
}

// What any shader path pays on this machine before shading: the NV12 frame
// into two textures and the luma and chroma back.
void gl_round_trip(benchmark::State &state)
{
    if (!make_gl_current()) {
        state.SkipWithError("no GL context");
        return;
    }
    using gen_fn = void (*)(GLsizei, GLuint *);
    using bind_fn = void (*)(GLenum, GLuint);
    using tex_fn = void (*)(GLenum, GLenum, GLenum, GLuint, GLint);
    // GLFW can look up these functions only while a context is current, so this must follow
    // `make_gl_current`.
    auto gen_fb = reinterpret_cast<gen_fn>(glfwGetProcAddress("glGenFramebuffers"));
    auto bind_fb = reinterpret_cast<bind_fn>(glfwGetProcAddress("glBindFramebuffer"));
    auto attach = reinterpret_cast<tex_fn>(glfwGetProcAddress("glFramebufferTexture2D"));
    if (!gen_fb || !bind_fb || !attach) {
        state.SkipWithError("no framebuffer objects");
        return;
    }
    const scene &s = the_scene(300);
    const int w = 1920, h = 1080;
    // Luma takes 1920 * 1080 = 2073600 bytes, and chroma 960 * 540 texels of two bytes = 1036800,
    // together w * h * 3 / 2.
    std::vector<uint8_t> back(size_t(w) * h * 3 / 2);
    GLuint tex[2], fb[2];
    glGenTextures(2, tex);
    gen_fb(2, fb);
    const int dims[2][2] = {{w, h}, {w / 2, h / 2}};
    const GLenum fmts[2] = {GL_RED, 0x8227 /* GL_RG */};
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, tex[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, i == 0 ? 0x8229 /* GL_R8 */ : 0x822B /* GL_RG8 */,
                     dims[i][0], dims[i][1], 0, fmts[i], GL_UNSIGNED_BYTE, nullptr);
        // `glReadPixels` reads from a framebuffer, not from a texture, so each plane's texture is
        // attached to a framebuffer of its own.
        bind_fb(0x8D40 /* GL_FRAMEBUFFER */, fb[i]);
        attach(0x8D40, 0x8CE0 /* GL_COLOR_ATTACHMENT0 */, GL_TEXTURE_2D, tex[i], 0);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const uint8_t *src = s.nv12.bytes.data();
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, tex[i]);
            // No row length is set, so the source is read as packed rows of 1920 bytes with the
            // chroma straight after the luma.
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, dims[i][0], dims[i][1], fmts[i],
                            GL_UNSIGNED_BYTE, src + (i ? size_t(w) * h : 0));
            bind_fb(0x8D40, fb[i]);
            // Reading into ordinary memory returns only when the pixels have arrived, so the
            // timing includes the wait for the upload.
            glReadPixels(0, 0, dims[i][0], dims[i][1], fmts[i], GL_UNSIGNED_BYTE,
                         back.data() + (i ? size_t(w) * h : 0));
        }
        benchmark::DoNotOptimize(back.data());
    }
    bind_fb(0x8D40, 0);
    glDeleteTextures(2, tex);
}

// Prints the usual console table and also keeps each successful run's time by name for the summary
// in `main`. The times are in each benchmark's own unit, milliseconds for all those registered
// here. Repetitions sharing a name overwrite one another, and failed runs leave no entry.
class ratio_reporter : public benchmark::ConsoleReporter
{
  public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (!r.error_occurred && r.iterations > 0)
                ns[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
};

} // namespace

// Args: {smoothing mode or channels, face width in pixels[, effects, format]}.
BENCHMARK(beautifier_run)
    ->Name("beautify/guided_1080p_NV12")
    ->Args({0, 250, 0, ST_PIXEL_FORMAT_NV12})
    ->Args({0, 300, 0, ST_PIXEL_FORMAT_NV12})
    ->Args({0, 600, 0, ST_PIXEL_FORMAT_NV12})
    ->Args({0, 600, 1, ST_PIXEL_FORMAT_NV12})
    ->Args({0, 600, 2, ST_PIXEL_FORMAT_NV12})
    ->Args({0, 600, 3, ST_PIXEL_FORMAT_NV12})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(beautifier_run)
    ->Name("beautify/guided_1080p_RGBA")
    ->Args({0, 300, 0, ST_PIXEL_FORMAT_RGBA})
    ->Args({0, 600, 0, ST_PIXEL_FORMAT_RGBA})
    ->Args({0, 600, 1, ST_PIXEL_FORMAT_RGBA})
    ->Args({0, 600, 2, ST_PIXEL_FORMAT_RGBA})
    ->Args({0, 600, 3, ST_PIXEL_FORMAT_RGBA})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(beautifier_run)
    ->Name("beautify/bilateral_1080p_NV12")
    ->Args({1, 300, 0, ST_PIXEL_FORMAT_NV12})
    ->Args({1, 600, 0, ST_PIXEL_FORMAT_NV12})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(bilateral)
    ->Name("opencv/bilateral_d9_face_box_luma")
    ->Args({1, 300})
    ->Args({1, 600})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The first argument, 3, is not 1, so `bilateral` takes its colour branch.
BENCHMARK(bilateral)
    ->Name("opencv/bilateral_d9_face_box_bgr")
    ->Args({3, 300})
    ->Args({3, 600})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(gl_round_trip)
    ->Name("gl/nv12_upload_readback_1080p")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    ratio_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // The median over repetitions where there are several, else the one run.
    auto get = [&](const char *prefix) {
        // Stays at -1 when no name matches, for instance when a filter flag left the benchmark
        // out; the callers test for a positive value.
        double one = -1.0;
        for (auto &kv : rep.ns) {
            const std::string &name = kv.first;
            // Matches the start of the name only, since the library appends parts such as
            // "/real_time" to the registered name and arguments.
            if (name.rfind(prefix, 0) != 0)
                continue;
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "_median") == 0)
                return kv.second;
            if (name.find("_mean") == std::string::npos &&
                name.find("_stddev") == std::string::npos && name.find("_cv") == std::string::npos)
                one = kv.second;
        }
        return one;
    };
    const double gl = get("gl/nv12_upload_readback");
    for (const char *face : {"300", "600"}) {
        // Builds the prefix to look up, such as "beautify/guided_1080p_NV12/0/600/0/2/" or
        // "opencv/bilateral_d9_face_box_luma/1/600/". Names starting with 'b' have two more
        // arguments: effects 0 and the pixel format, written as 2, which has to equal
        // `ST_PIXEL_FORMAT_NV12` for the row to be found.
        auto at = [&](const char *name, const char *mode) {
            return get(
                (std::string(name) + "/" + mode + "/" + face + (name[0] == 'b' ? "/0/2/" : "/"))
                    .c_str());
        };
        const double ours = at("beautify/guided_1080p_NV12", "0"),
                     luma = at("opencv/bilateral_d9_face_box_luma", "1"),
                     bgr = at("opencv/bilateral_d9_face_box_bgr", "3");
        if (ours <= 0)
            continue;
        std::printf("\nface %s px, beautifier (mode 0), 5 effects at 0.5: %.3f ms per frame\n",
                    face, ours);
        // Above 1 the beautifier is the faster: 30 ms for the filter against 10 ms prints 3.00x.
        if (luma > 0)
            std::printf("  bilateral d=9 on the face box luma / beautifier: %.2fx (goal >= 3)\n",
                        luma / ours);
        if (bgr > 0)
            std::printf("  bilateral d=9 on the face box colour / beautifier: %.2fx\n", bgr / ours);
        // Here the ratio reads as a share of the beautifier's time: 2 ms of transfer against 10 ms
        // prints 0.20x.
        if (gl > 0)
            std::printf("  GL upload and read-back alone / beautifier: %.2fx\n", gl / ours);
    }
    benchmark::Shutdown();
    return 0;
}
