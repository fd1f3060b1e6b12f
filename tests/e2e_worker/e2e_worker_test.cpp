// The engine end to end, as a host in the OBS process meets it: real
// libobs opens a plugin folder, the engine starts through the record,
// becomes ready (model lookup through libobs, the hidden GLFW context, the
// driver check beside the module), serves frames in all ten formats and
// stops; with face-local effects on, every format changes only the faces.
// Usage: e2e_worker_test <plugin-folder> serves|faces|never-ready
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "beautify_param_names.h"
#include "host_frame.h"
#include "obs_host.h"

namespace
{

const char *plugin_folder;
std::string mode;

class EngineInObs : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(obs_host_startup()) << "libobs did not start";
        ASSERT_TRUE(obs_host_open_plugin(plugin_folder, &plugin)) << plugin_folder;
    }
    static void TearDownTestSuite() { obs_host_shutdown(); }

    // What libobs calls when it unloads the module; the engine waits there
    // until the worker has ended.
    static void unload_module()
    {
        auto unload =
            reinterpret_cast<void (*)(void)>(obs_host_symbol(plugin, "obs_module_unload"));
        ASSERT_NE(unload, nullptr);
        unload();
    }

    // The start-up loads the face model, so this can take a while under a
    // sanitizer.
    static bool wait_until_ready()
    {
        std::string message;
        const bool ready = host_wait_until_ready(plugin.record->process_frame, 120, &message);
        if (!ready)
            ADD_FAILURE() << message;
        return ready;
    }

    static obs_host_plugin plugin;
};

obs_host_plugin EngineInObs::plugin;

TEST_F(EngineInObs, ServesEveryFormatThenStops)
{
    const struct beautify_interface *record = plugin.record;
    // Neutral values: the pipeline is then an identity pass.
    for (const beautify_param_expected &param : beautify_params_expected)
        record->set_param(param.name, 0.0f);
    ASSERT_EQ(record->start(), 0);
    ASSERT_TRUE(wait_until_ready()) << "the engine never became ready";

    // Every 8-bit libobs format, in frames that libobs allocates itself
    // (aligned line sizes, planes apart) and in one block with padded rows,
    // upright and flipped: the neutral beautifier leaves the picture alone,
    // so it comes back bit for bit, through 4:2:0 or not.
    for (int32_t format = VIDEO_FORMAT_I420; format <= VIDEO_FORMAT_AYUV; ++format)
        for (bool libobs_layout : {true, false})
            for (bool flip : {false, true}) {
                host_frame frame;
                ASSERT_TRUE(libobs_layout ? host_frame_libobs(&frame, format, 64, 48)
                                          : host_frame_packed(&frame, format, 33, 5, 16));
                host_frame_fill(&frame, uint32_t(format));
                const std::vector<uint8_t> sent = host_frame_bytes(frame);
                SCOPED_TRACE(std::string(get_video_format_name(video_format(format))) +
                             (libobs_layout ? " libobs" : " packed") + (flip ? " flipped" : ""));
                EXPECT_EQ(host_frame_submit(record, frame, flip), 0);
                EXPECT_EQ(host_frame_bytes(frame), sent);
            }
    // 10- and 12-bit frames are refused untouched.
    for (int32_t format = VIDEO_FORMAT_I010; format <= VIDEO_FORMAT_YA2L; ++format) {
        host_frame frame;
        ASSERT_TRUE(host_frame_libobs(&frame, format, 32, 16));
        host_frame_fill(&frame, uint32_t(format));
        const std::vector<uint8_t> sent = host_frame_bytes(frame);
        EXPECT_EQ(host_frame_submit(record, frame), -1) << "format " << format;
        EXPECT_EQ(host_frame_bytes(frame), sent) << "format " << format;
    }
    // A larger frame after smaller ones, and a smaller one again.
    for (uint32_t side : {160u, 32u}) {
        host_frame frame;
        ASSERT_TRUE(host_frame_packed(&frame, VIDEO_FORMAT_YUY2, side, side, 16));
        host_frame_fill(&frame, side);
        const std::vector<uint8_t> sent = host_frame_bytes(frame);
        EXPECT_EQ(host_frame_submit(record, frame), 0);
        EXPECT_EQ(host_frame_bytes(frame), sent);
    }

    record->stop();
    unload_module();
    // The worker has ended: frames come back at once and untouched.
    host_frame late;
    ASSERT_TRUE(host_frame_packed(&late, VIDEO_FORMAT_RGBA, 16, 16, 16));
    host_frame_fill(&late, 6);
    const std::vector<uint8_t> sent = host_frame_bytes(late);
    EXPECT_EQ(host_frame_submit(record, late), 0);
    EXPECT_EQ(host_frame_bytes(late), sent);
}

// A photograph in frames laid out by libobs, with a face-local effect on.
struct photo_frames {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;
};

photo_frames load_photo(const std::string &path, uint32_t width, uint32_t height)
{
    photo_frames p;
    cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
    if (bgr.empty())
        return p;
    const double scale = std::max(double(width) / bgr.cols, double(height) / bgr.rows);
    cv::Mat scaled, bgra;
    cv::resize(bgr, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
    const int x = (scaled.cols - int(width)) / 2, y = (scaled.rows - int(height)) / 2;
    cv::cvtColor(scaled(cv::Rect(x, y, int(width), int(height))), bgra, cv::COLOR_BGR2BGRA);
    p.width = width;
    p.height = height;
    p.bgra.assign(bgra.data, bgra.data + size_t(width) * height * 4);
    return p;
}

// Cells of 8 x 8 pixels in which any sample of a frame changed.
constexpr uint32_t cell = 8;

struct cell_map {
    uint32_t columns, rows;
    std::vector<uint8_t> changed;
    bool at(int64_t cx, int64_t cy) const
    {
        return cx >= 0 && cy >= 0 && cx < columns && cy < rows && changed[cy * columns + cx];
    }
};

// Marks the cell of every pixel whose bytes in any plane changed.
cell_map changed_cells(const host_frame &before, const host_frame &after)
{
    cell_map m{(before.width + cell - 1) / cell, (before.height + cell - 1) / cell, {}};
    m.changed.assign(size_t(m.columns) * m.rows, 0);
    for (int p = 0; p < before.plane_count; ++p) {
        // Pixels per byte and per row of this plane.
        const uint32_t x_scale = (before.width + before.row_bytes[p] - 1) / before.row_bytes[p];
        const double bytes_per_pixel = double(before.row_bytes[p]) / before.width;
        const uint32_t y_scale = (before.height + before.rows[p] - 1) / before.rows[p];
        for (uint32_t r = 0; r < before.rows[p]; ++r)
            for (uint32_t i = 0; i < before.row_bytes[p]; ++i) {
                const size_t at = size_t(r) * before.line_sizes[p] + i;
                if (before.planes[p][at] == after.planes[p][at])
                    continue;
                const uint32_t x =
                    bytes_per_pixel >= 1 ? uint32_t(i / bytes_per_pixel) : i * x_scale;
                m.changed[size_t(r * y_scale / cell) * m.columns + x / cell] = 1;
            }
    }
    return m;
}

// Face-local effects on: every converted format comes back bit for bit
// outside the faces' regions and changed inside them. The regions are
// where the same photograph handed over in place (I420 in the SDK's own
// layout... here NV12 and I420 copied without loss) changed, widened by
// two cells for the small differences between formats.
TEST_F(EngineInObs, FaceLocalEffectsChangeOnlyTheFacesInEveryFormat)
{
    const photo_frames photo =
        load_photo(std::string(GLOWCAM_TESTDATA) + "/astronaut.png", 320, 240);
    ASSERT_GT(photo.width, 0u) << "testdata/astronaut.png could not be read";
    const struct beautify_interface *record = plugin.record;
    for (const beautify_param_expected &param : beautify_params_expected)
        record->set_param(param.name, 0.0f);
    record->set_param("BEAUTIFY_SMOOTH_STRENGTH", 0.8f);
    record->set_param("BEAUTIFY_ENLARGE_EYE_RATIO", 0.5f);
    ASSERT_EQ(record->start(), 0);
    ASSERT_TRUE(wait_until_ready()) << "the engine never became ready";

    auto beautified = [&](int32_t format, cell_map *cells) {
        host_frame before, after;
        if (!host_frame_libobs(&before, format, photo.width, photo.height) ||
            !host_frame_libobs(&after, format, photo.width, photo.height) ||
            !host_frame_from_bgra(&before, photo.bgra.data(), 4 * photo.width) ||
            !host_frame_from_bgra(&after, photo.bgra.data(), 4 * photo.width))
            return false;
        // The video tracker finds the face a detection's time after the
        // first frame, and settles on it over a few frames more: fresh
        // copies until the change has held for three frames, for at most
        // ten seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int changed_frames = 0;
        while (changed_frames < 3 && std::chrono::steady_clock::now() < deadline) {
            host_frame_from_bgra(&after, photo.bgra.data(), 4 * photo.width);
            if (host_frame_submit(record, after) != 0)
                return false;
            *cells = changed_cells(before, after);
            bool any = false;
            for (uint8_t c : cells->changed)
                any = any || c;
            changed_frames = any ? changed_frames + 1 : 0;
        }
        return true;
    };

    cell_map faces{};
    ASSERT_TRUE(beautified(VIDEO_FORMAT_I420, &faces));
    size_t face_cells = 0;
    for (uint8_t c : faces.changed)
        face_cells += c;
    ASSERT_GT(face_cells, 0u) << "the beautifier changed no face";
    ASSERT_LT(face_cells, faces.changed.size() / 2) << "the effect is not face-local";

    for (int32_t format :
         {VIDEO_FORMAT_YVYU, VIDEO_FORMAT_YUY2, VIDEO_FORMAT_UYVY, VIDEO_FORMAT_BGRX,
          VIDEO_FORMAT_I444, VIDEO_FORMAT_BGR3, VIDEO_FORMAT_I422, VIDEO_FORMAT_I42A,
          VIDEO_FORMAT_YUVA, VIDEO_FORMAT_AYUV}) {
        SCOPED_TRACE(get_video_format_name(video_format(format)));
        cell_map cells{};
        ASSERT_TRUE(beautified(format, &cells));
        size_t inside = 0, outside = 0;
        for (int64_t cy = 0; cy < cells.rows; ++cy)
            for (int64_t cx = 0; cx < cells.columns; ++cx) {
                if (!cells.at(cx, cy))
                    continue;
                bool near_face = false;
                for (int64_t dy = -2; dy <= 2; ++dy)
                    for (int64_t dx = -2; dx <= 2; ++dx)
                        near_face |= faces.at(cx + dx, cy + dy);
                ++(near_face ? inside : outside);
            }
        EXPECT_GT(inside, 0u) << "nothing changed inside the faces";
        EXPECT_EQ(outside, 0u) << "cells changed outside the faces";
    }
    record->stop();
    unload_module();
}

TEST_F(EngineInObs, WithoutTheModelFileNeverBecomesReady)
{
    const struct beautify_interface *record = plugin.record;
    ASSERT_EQ(record->start(), 0);
    record->stop();
    // Returns once the worker has ended: its start-up failed at the lookup.
    unload_module();
    for (int32_t format = VIDEO_FORMAT_I420; format <= VIDEO_FORMAT_YA2L; ++format) {
        host_frame frame;
        ASSERT_TRUE(host_frame_libobs(&frame, format, 64, 48));
        host_frame_fill(&frame, uint32_t(format));
        const std::vector<uint8_t> sent = host_frame_bytes(frame);
        EXPECT_EQ(host_frame_submit(record, frame), -1) << "format " << format;
        EXPECT_EQ(host_frame_bytes(frame), sent) << "format " << format;
    }
}

// The test each mode runs.
struct mode_row {
    const char *name;
    const char *tests;
};
const mode_row modes[] = {
    {"serves", "EngineInObs.ServesEveryFormatThenStops"},
    {"faces", "EngineInObs.FaceLocalEffectsChangeOnlyTheFacesInEveryFormat"},
    {"never-ready", "EngineInObs.WithoutTheModelFileNeverBecomesReady"},
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const mode_row *row = nullptr;
    for (const mode_row &m : modes)
        if (argc == 3 && mode.assign(argv[2]) == m.name)
            row = &m;
    if (!row) {
        std::fprintf(stderr, "usage: %s <plugin-folder> serves|faces|never-ready\n", argv[0]);
        return 2;
    }
    plugin_folder = argv[1];
    // Exactly the mode's test, unless a filter was asked for by hand.
    if (::testing::GTEST_FLAG(filter) == "*")
        ::testing::GTEST_FLAG(filter) = row->tests;
    const int result = RUN_ALL_TESTS();
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "mode %s ran no test\n", row->name);
        return 1;
    }
    return result;
}
