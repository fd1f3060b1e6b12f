// Conversions: frames in the five formats the engine converts to planar
// 4:2:0 and back, through the engine with a worker that does nothing,
// changes a face-sized box or changes every pixel, against libyuv's own
// forward call, the same change and libyuv's back call on the same frame
// (what the engine did before it converted back only what changed).
#include <string>
#include <vector>

#include <libyuv.h>

#include "beautify_interface.h"
#include "bench_frames.h"
#include "bench_registry.h"
#include "frame_formats.h"
#include "noop_engine.h"
#include "paired.h"

namespace
{
struct size_case {
    const char *name;
    uint32_t width, height;
};

const size_case sizes[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}};
const int32_t formats[] = {BENCH_YUY2, BENCH_UYVY, BENCH_YVYU, BENCH_BGRX, BENCH_I444};

// The forward and back calls of one frame, scratch buffer given.
void convert_there_and_back(const bench_frame &f, uint8_t *s, noop_engine_edit edit)
{
    const int w = int(f.width), h = int(f.height);
    const uint32_t a = f.width * f.height, b = (5 * a) / 4;
    const int k = int(f.width / 2);
    uint8_t *const *p = f.planes;
    const int l0 = int(f.line_sizes[0]), l1 = int(f.line_sizes[1]), l2 = int(f.line_sizes[2]);
    switch (f.format) {
    case BENCH_YUY2:
    case BENCH_YVYU:
        libyuv::YUY2ToI420(p[0], l0, s, w, s + a, k, s + b, k, w, h);
        break;
    case BENCH_UYVY:
        libyuv::UYVYToI420(p[0], l0, s, w, s + a, k, s + b, k, w, h);
        break;
    case BENCH_BGRX:
        libyuv::ARGBToI420(p[0], l0, s, w, s + a, k, s + b, k, w, h);
        break;
    case BENCH_I444:
        libyuv::I444ToI420(p[0], l0, p[1], l1, p[2], l2, s, w, s + a, k, s + b, k, w, h);
        break;
    }
    if (edit)
        edit(s, f.width, f.height, f.width);
    switch (f.format) {
    case BENCH_YUY2:
    case BENCH_YVYU:
        libyuv::I420ToYUY2(s, w, s + a, k, s + b, k, p[0], l0, w, h);
        break;
    case BENCH_UYVY:
        libyuv::I420ToUYVY(s, w, s + a, k, s + b, k, p[0], l0, w, h);
        break;
    case BENCH_BGRX:
        libyuv::I420ToARGB(s, w, s + a, k, s + b, k, p[0], l0, w, h);
        break;
    case BENCH_I444:
        libyuv::I420ToI444(s, w, s + a, k, s + b, k, p[0], l0, p[1], l1, p[2], l2, w, h);
        break;
    }
}

// What the worker changes: nothing, a 300 x 300 box in the middle (a face
// and its surroundings), or the luma of every pixel (a whole-image effect).
enum class worker_change { none, face_box, whole };

void change_box(uint8_t *image, uint32_t width, uint32_t height, uint32_t stride)
{
    const uint32_t side = 300, x0 = width > side ? (width - side) / 2 : 0,
                   y0 = height > side ? (height - side) / 2 : 0;
    for (uint32_t y = y0; y < height && y < y0 + side; ++y)
        for (uint32_t x = x0; x < width && x < x0 + side; ++x)
            image[size_t(y) * stride + x] ^= 1;
}

void change_all(uint8_t *image, uint32_t width, uint32_t height, uint32_t stride)
{
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image[size_t(y) * stride + x] ^= 1;
}

noop_engine_edit edit_of(worker_change change)
{
    switch (change) {
    case worker_change::face_box:
        return change_box;
    case worker_change::whole:
        return change_all;
    default:
        return nullptr;
    }
}

void conversion(benchmark::State &state, int32_t format, size_case size, worker_change change)
{
    if (!noop_engine_ready()) {
        state.SkipWithError("the engine did not become ready");
        return;
    }
    // The same frame twice, one copy for each side, so neither works on
    // the other's freshly written bytes.
    bench_picture pic = bench_gradient(size.width, size.height);
    bench_frame direct, engine;
    bench_make_frame(direct, format, pic);
    bench_make_frame(engine, format, pic);
    std::vector<uint8_t> scratch(size_t(size.width) * size.height * 3 / 2);

    const noop_engine_edit edit = edit_of(change);
    auto baseline = [&] {
        convert_there_and_back(direct, scratch.data(), edit);
        benchmark::ClobberMemory();
    };
    auto figure = [&] {
        int32_t r = beautify_process_frame(engine.format, engine.planes, engine.line_sizes,
                                           engine.width, engine.height, false);
        benchmark::DoNotOptimize(r);
    };
    noop_engine_set_edit(edit);
    baseline();
    figure();
    run_paired(state, baseline, figure);
    noop_engine_set_edit(nullptr);
}
} // namespace

// The engine's own conversion steps on the calling thread, without the
// hand-over: the forward conversion, what the write-back keeps, the
// worker's change and the write-back of what changed, against the steps
// the engine took before (the forward conversion, the change and the back
// conversion of the whole block), in the same loop.
void conversion_steps(benchmark::State &state, int32_t format, size_case size, worker_change change)
{
    bench_picture pic = bench_gradient(size.width, size.height);
    bench_frame before, now;
    bench_make_frame(before, format, pic);
    bench_make_frame(now, format, pic);
    format_row row{};
    scratch_layout layout{};
    if (!format_table_lookup(format, &row) ||
        !scratch_layout_for(row.pixel_format, size.width, size.height, &layout)) {
        state.SkipWithError("no scratch layout");
        return;
    }
    std::vector<uint8_t> block(layout.size + write_back_room(row, layout, size.width));
    const noop_engine_edit edit = edit_of(change);
    auto baseline = [&] {
        convert_to_scratch(format, before.planes, before.line_sizes, before.width, before.height,
                           block.data(), layout, block.data() + layout.size);
        if (edit)
            edit(block.data(), before.width, before.height, layout.stride);
        convert_from_scratch(format, before.planes, before.line_sizes, before.width, before.height,
                             block.data(), layout);
        benchmark::ClobberMemory();
    };
    auto figure = [&] {
        uint8_t *room = block.data() + layout.size;
        convert_to_scratch(format, now.planes, now.line_sizes, now.width, now.height, block.data(),
                           layout, room);
        const write_back_source source =
            keep_for_write_back(row, layout, now.width, block.data(), room);
        if (edit)
            edit(block.data(), now.width, now.height, layout.stride);
        write_back_changes(format, row, now.planes, now.line_sizes, now.width, now.height,
                           block.data(), layout, source);
        benchmark::ClobberMemory();
    };
    // Each side starts from the frame as it was made.
    auto restore = [&] {
        before.restore();
        now.restore();
    };
    baseline();
    figure();
    run_paired(state, baseline, figure, restore);
}

void register_conversions(bench_registry &reg)
{
    for (const size_case &size : sizes)
        for (int32_t format : formats) {
            std::string name =
                std::string("convert/") + bench_format_name(format) + "_" + size.name;
            reg.add_paired(
                "conversion", name, "libyuv forward + back", 1.05,
                [=](benchmark::State &s) { conversion(s, format, size, worker_change::none); });
        }
    // The worker's changes at 720p: a face box, and every pixel.
    const struct {
        const char *prefix;
        worker_change change;
    } changes[] = {{"convert_face/", worker_change::face_box},
                   {"convert_whole/", worker_change::whole}};
    for (const auto &c : changes)
        for (int32_t format : formats) {
            std::string name = std::string(c.prefix) + bench_format_name(format) + "_720p";
            reg.add_paired("conversion", name, "libyuv forward + change + back", 1.05,
                           [=](benchmark::State &s) { conversion(s, format, sizes[0], c.change); });
        }
    // The conversion steps alone, 720p, without and with the changes.
    const struct {
        const char *prefix;
        worker_change change;
    } steps[] = {{"steps/", worker_change::none},
                 {"steps_face/", worker_change::face_box},
                 {"steps_whole/", worker_change::whole}};
    for (const auto &c : steps)
        for (int32_t format : formats) {
            std::string name = std::string(c.prefix) + bench_format_name(format) + "_720p";
            reg.add_paired(
                "conversion", name, "forward + change + whole back conversion", 1.05,
                [=](benchmark::State &s) { conversion_steps(s, format, sizes[0], c.change); });
        }
}
