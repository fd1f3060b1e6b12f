// Load and unload cycles in one process: each round starts libobs, opens
// the built plugin folder, starts the engine, waits until it serves,
// hands it frames in several formats, stops it (every other round; the
// rounds between unload a running engine), shuts libobs down and drops the
// module's library, which libobs 29 leaves loaded. Every round must work,
// the library must really be gone after it, and the open files, threads
// and memory must come back to where they were after the first rounds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <media-io/video-io.h>
#include <util/platform.h>

#include "obs_host.h"
#include "process_resources.h"

namespace
{
int rounds = 20;
bool check_memory = true;

// Rounds before the counts of files, threads and libraries count: libobs,
// Mesa and the C++ runtime keep caches that the first round fills.
constexpr int warm_up_rounds = 2;
// Memory counts over the second half of the rounds. The most the process
// may grow over that half: the GL stack, loaded and unloaded with the
// module, keeps about 68 KiB a round that nothing of the module holds (a
// program that only loads GLFW, makes one hidden context, ends GLFW and
// unloads it grows by as much; memcheck finds no leak and no more reachable
// at exit after five rounds than after two). A beautifier or a frame
// buffer left behind each round would show above this.
constexpr size_t heap_growth_limit_per_round = 100 * 1024;
// The resident size is the coarse guard. The tracker's detector tensors
// and the frame-sized buffers of the tracker and the beautifier are system
// blocks (platform/system_block): mapped for a round and unmapped whole
// when freed, whichever thread frees them, they leave nothing in a malloc
// arena. The margin is for what the GL stack, libobs and the arenas' small
// blocks keep resident at their discretion. What the module itself keeps
// is the heap count above.
constexpr size_t rss_growth_limit_kib = 32 * 1024;

struct frame {
    int32_t format;
    uint32_t width, height;
    std::vector<uint8_t> bytes;
    uint8_t *planes[3];
    uint32_t lines[3];
};

frame make_frame(int32_t format, uint32_t w, uint32_t h)
{
    frame f{format, w, h, {}, {}, {}};
    uint32_t l0 = w, l1 = 0;
    size_t size = 0, chroma = 0;
    switch (format) {
    case VIDEO_FORMAT_I420: // one block as libobs lays it out
        l1 = (w + 1) / 2;
        chroma = static_cast<size_t>(l1) * ((h + 1) / 2);
        size = static_cast<size_t>(l0) * h + 2 * chroma;
        break;
    case VIDEO_FORMAT_NV12:
        l1 = l0;
        chroma = static_cast<size_t>(l1) * ((h + 1) / 2);
        size = static_cast<size_t>(l0) * h + chroma;
        break;
    case VIDEO_FORMAT_YUY2:
        l0 = 2 * w;
        size = static_cast<size_t>(l0) * h;
        break;
    default: // VIDEO_FORMAT_BGRA, VIDEO_FORMAT_BGRX
        l0 = 4 * w;
        size = static_cast<size_t>(l0) * h;
        break;
    }
    f.bytes.resize(size);
    for (size_t i = 0; i < size; ++i)
        f.bytes[i] = static_cast<uint8_t>(i * 7 + i / 97);
    f.lines[0] = l0;
    f.lines[1] = f.lines[2] = l1;
    f.planes[0] = f.bytes.data();
    f.planes[1] = l1 ? f.bytes.data() + static_cast<size_t>(l0) * h : nullptr;
    f.planes[2] = format == VIDEO_FORMAT_I420 ? f.planes[1] + chroma : nullptr;
    return f;
}

int32_t submit(const struct beautify_interface *engine, frame &f, bool flip = false)
{
    return engine->process_frame(f.format, f.planes, f.lines, f.width, f.height, flip);
}

// One round; false with a message when it did not work.
bool run_round(int round, std::string *why)
{
    if (!obs_host_startup()) {
        *why = "libobs did not start";
        return false;
    }
    obs_host_plugin plugin;
    if (!obs_host_open_plugin(GLOWCAM_PLUGIN_DIR, &plugin)) {
        *why = "the plugin did not load (open result " + std::to_string(plugin.open_result) + ")";
        obs_host_shutdown();
        return false;
    }
    void *library = obs_get_module_lib(plugin.module);
    const struct beautify_interface *engine = plugin.record;
    engine->set_param("BEAUTIFY_SMOOTH_STRENGTH", 0.5f);
    engine->set_param("BEAUTIFY_WHITEN_STRENGTH", 0.3f);
    bool ok = engine->start() == 0;
    frame probe = make_frame(VIDEO_FORMAT_I420, 64, 48);
    // Start-up runs on the worker; a minute means it never ends.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (ok && submit(engine, probe) == -1) {
        if (std::chrono::steady_clock::now() > give_up) {
            *why = "the engine never became ready";
            ok = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int32_t format : {VIDEO_FORMAT_I420, VIDEO_FORMAT_NV12, VIDEO_FORMAT_YUY2,
                           VIDEO_FORMAT_BGRA, VIDEO_FORMAT_BGRX}) {
        if (!ok)
            break;
        frame f = make_frame(format, 96 + 2 * round, 64);
        if (submit(engine, f, format == VIDEO_FORMAT_NV12) != 0) {
            *why = "format " + std::to_string(format) + " not served";
            ok = false;
        }
    }
    if (round % 2 == 0) {
        engine->stop();
        frame f = make_frame(VIDEO_FORMAT_YUY2, 32, 16);
        const std::vector<uint8_t> before = f.bytes;
        if (submit(engine, f) != 0 || f.bytes != before) {
            *why = "a frame after the stop was not left alone";
            ok = false;
        }
    }
    obs_host_shutdown();
    os_dlclose(library);
    if (process_maps_file("/obs-glowcam.so")) {
        *why = "the module's library is still mapped after it was dropped";
        ok = false;
    }
    return ok;
}
} // namespace

TEST(UnloadCycles, EveryRoundWorksAndNothingGrows)
{
    std::vector<process_resources> after;
    for (int r = 0; r < rounds; ++r) {
        std::string why;
        ASSERT_TRUE(run_round(r, &why)) << "round " << r << ": " << why;
        after.push_back(process_resources_now());
        std::printf("round %2d: %s\n", r, process_resources_text(after.back()).c_str());
        std::fflush(stdout);
    }
    ASSERT_GT(rounds, warm_up_rounds);
    const process_resources &base = after[warm_up_rounds - 1];
    for (int r = warm_up_rounds; r < rounds; ++r) {
        EXPECT_EQ(after[r].open_fds, base.open_fds) << "round " << r;
        EXPECT_EQ(after[r].threads, base.threads) << "round " << r;
        EXPECT_EQ(after[r].mapped_libraries, base.mapped_libraries) << "round " << r;
    }
    if (check_memory) {
        const process_resources &half = after[rounds / 2], &last = after.back();
        const int counted = rounds - 1 - rounds / 2;
        EXPECT_LE(last.heap_in_use, half.heap_in_use + counted * heap_growth_limit_per_round)
            << "heap grew by " << (last.heap_in_use - half.heap_in_use) / 1024
            << " KiB over the last " << counted << " rounds";
        EXPECT_LE(last.resident_kib, half.resident_kib + rss_growth_limit_kib)
            << "RSS grew by " << last.resident_kib - half.resident_kib << " KiB over the last "
            << counted << " rounds";
    }
}

// unload_cycles_test [rounds] [--no-memory]
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-memory")
            check_memory = false;
        else
            rounds = std::atoi(argv[i]);
    }
    return RUN_ALL_TESTS();
}
