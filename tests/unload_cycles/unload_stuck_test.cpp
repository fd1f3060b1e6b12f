// Unloading while the worker is stuck in its start-up: the built plugin
// folder, loaded by real libobs, with a driver checker that does not end.
// libobs's shutdown (obs_module_unload) must return, leaving the module's
// library loaded, since the worker still runs its code; once the checker
// ends, the worker leaves, and the process exits normally.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <util/platform.h>

#include "obs_host.h"
#include "process_resources.h"
#include "test_platform.h"

namespace fs = std::filesystem;

namespace
{

// The plugin folder with a checker that sleeps in place of the real one.
struct stuck_plugin {
    fs::path root;
    fs::path folder;
    fs::path marker;
    stuck_plugin()
    {
        root = fs::temp_directory_path() / ("glowcam-stuck-" + std::to_string(test_process_id()));
        folder = root / "obs-glowcam";
        marker = root / "marker";
        const fs::path bin = folder / "bin" / "64bit";
        fs::create_directories(bin);
        for (const auto &e : fs::directory_iterator(GLOWCAM_PLUGIN_BIN))
            if (e.is_regular_file() && e.path().filename() != "opengl_check.exe")
                fs::copy_file(e.path(), bin / e.path().filename());
        fs::copy_file(FAKE_CHECKER, bin / "opengl_check.exe");
        fs::create_directory_symlink(GLOWCAM_PLUGIN_DATA, folder / "data");
    }
    ~stuck_plugin() { fs::remove_all(root); }

    // The checker's process id once it sleeps, or -1.
    int sleeping_checker() const
    {
        std::ifstream in(marker);
        std::string line;
        int pid = -1;
        while (std::getline(in, line))
            std::sscanf(line.c_str(), "sleeping %d", &pid);
        return pid;
    }
};

TEST(UnloadStuck, UnloadReturnsAndTheLibraryStaysWhileTheStartUpWaitsForTheChecker)
{
    stuck_plugin plugin;
    test_set_environment("FAKE_CHECK_MARKER", plugin.marker.c_str());
    test_set_environment("FAKE_CHECK_SLEEP", "120");
    ASSERT_TRUE(obs_host_startup());
    obs_host_plugin module;
    ASSERT_TRUE(obs_host_open_plugin(plugin.folder.c_str(), &module));
    void *library = obs_get_module_lib(module.module);
    ASSERT_EQ(module.record->start(), 0);

    // The unload waits for the worker within its limit, then gives up.
    obs_host_shutdown();
    const int checker = plugin.sleeping_checker();
    ASSERT_GT(checker, 0) << "the start-up never reached the checker";
    EXPECT_TRUE(test_process_exists(checker)) << "the checker ended before the unload returned";
    os_dlclose(library);
    EXPECT_TRUE(process_maps_file("/obs-glowcam.so"))
        << "the library was unmapped while its worker still runs";

    // The checker ends; the worker, told to stop, leaves, and is joined when
    // the process exits.
    test_process_kill(checker);
    test_unset_environment("FAKE_CHECK_SLEEP");
    test_unset_environment("FAKE_CHECK_MARKER");
}

} // namespace
