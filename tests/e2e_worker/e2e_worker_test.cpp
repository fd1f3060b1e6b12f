// The engine end to end, as a host in the OBS process meets it: real
// libobs opens a plugin folder, the engine starts through the record,
// becomes ready (model lookup through libobs, the hidden GLFW context, the
// driver check beside the module), serves frames in all ten formats and
// stops. Usage: e2e_worker_test <plugin-folder> serves|never-ready
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <libyuv.h>

#include "beautify_param_names.h"
#include "frames.h"
#include "obs_host.h"

namespace
{

const char *plugin_folder;
std::string mode;

// What a frame looks like after the engine served it with neutral values:
// as it was, except BGRX, which goes through 4:2:0 and back.
host_frame expected_after(const host_frame &sent)
{
    host_frame e = sent;
    if (e.format == 8) {
        const int w = static_cast<int>(e.width), h = static_cast<int>(e.height);
        std::vector<uint8_t> y(w * h), u(w * h / 4), v(w * h / 4);
        libyuv::ARGBToI420(e.planes[0].data(), e.line_sizes[0], y.data(), w, u.data(), w / 2,
                           v.data(), w / 2, w, h);
        libyuv::I420ToARGB(y.data(), w, u.data(), w / 2, v.data(), w / 2, e.planes[0].data(),
                           e.line_sizes[0], w, h);
    }
    return e;
}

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

    // Polls with a small frame until the engine takes frames. The start-up
    // loads the face model, so this can take a while under a sanitizer.
    static bool wait_until_ready()
    {
        for (int i = 0; i < 24000; ++i) {
            host_frame probe = make_frame(9, 2, 2);
            if (submit(plugin.record, probe) != -1)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static obs_host_plugin plugin;
};

obs_host_plugin EngineInObs::plugin;

TEST_F(EngineInObs, ServesEveryFormatThenStops)
{
    if (mode != "serves")
        GTEST_SKIP();
    const struct beautify_interface *record = plugin.record;
    // Neutral values: the pipeline is then an identity pass.
    for (const beautify_param_expected &param : beautify_params_expected)
        record->set_param(param.name, 0.0f);
    ASSERT_EQ(record->start(), 0);
    ASSERT_TRUE(wait_until_ready()) << "the engine never became ready";

    for (int32_t format = 1; format <= 10; ++format) {
        for (bool flip : {false, true}) {
            host_frame frame = make_frame(format, 64, 48);
            SCOPED_TRACE(std::string(frame.name) + (flip ? " flipped" : ""));
            const host_frame expected = expected_after(frame);
            EXPECT_EQ(submit(record, frame, flip), 0);
            for (size_t p = 0; p < frame.planes.size(); ++p)
                EXPECT_EQ(frame.planes[p], expected.planes[p]) << "plane " << p;
        }
    }
    // A larger frame after smaller ones, and a smaller one again.
    for (uint32_t side : {160u, 32u}) {
        host_frame frame = make_frame(4, side, side);
        const host_frame sent = frame;
        EXPECT_EQ(submit(record, frame), 0);
        EXPECT_EQ(frame.planes[0], sent.planes[0]);
    }

    record->stop();
    unload_module();
    // The worker has ended: frames come back at once and untouched.
    host_frame late = make_frame(6, 16, 16);
    const host_frame sent = late;
    EXPECT_EQ(submit(record, late), 0);
    EXPECT_EQ(late.planes[0], sent.planes[0]);
}

TEST_F(EngineInObs, WithoutTheModelFileNeverBecomesReady)
{
    if (mode != "never-ready")
        GTEST_SKIP();
    const struct beautify_interface *record = plugin.record;
    ASSERT_EQ(record->start(), 0);
    record->stop();
    // Returns once the worker has ended: its start-up failed at the lookup.
    unload_module();
    for (int32_t format = 1; format <= 10; ++format) {
        host_frame frame = make_frame(format, 64, 48);
        const host_frame sent = frame;
        EXPECT_EQ(submit(record, frame), -1) << frame.name;
        for (size_t p = 0; p < frame.planes.size(); ++p)
            EXPECT_EQ(frame.planes[p], sent.planes[p]) << frame.name;
    }
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <plugin-folder> serves|never-ready\n", argv[0]);
        return 2;
    }
    plugin_folder = argv[1];
    mode = argv[2];
    return RUN_ALL_TESTS();
}
