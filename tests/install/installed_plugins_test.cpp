// The plugins as installed below a prefix (by cmake --install, or the .deb
// unpacked), found and loaded by real libobs the way OBS finds its
// system-wide plugins: a library folder searched for *.so and a data
// folder per module. Usage: installed_plugins_test <prefix> <marker>
// where <marker> is the file that the driver's wrapper around the installed
// checker appends to when it runs (tests/install/run_install_test.sh). The
// engine test and the filter test each start the engine: the driver runs
// them in processes of their own.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <obs.h>
#include <util/base.h>
#include <util/platform.h>

#include "beautify_interface.h"
#include "engine_host.h"
#include "image_io.h"
#include "obs_frame.h"
#include "obs_host.h"
#include "test_platform.h"

namespace
{

std::string prefix;
std::string marker;

const std::string plugin_dir()
{
    return prefix + "/" + GLOWCAM_INSTALL_PLUGIN_DIR;
}
const std::string data_dir()
{
    return prefix + "/" + GLOWCAM_INSTALL_DATA_DIR;
}

struct found_module {
    std::string bin_path;
    std::string data_path;
};

// What libobs's module search finds below the prefix, by module name.
// Debian's own plugin folder is always searched too; its modules are left
// alone (its frontend-tools needs a Qt application).
std::map<std::string, found_module> modules_below_prefix()
{
    std::map<std::string, found_module> found;
    auto collect = [](void *param, const struct obs_module_info2 *info) {
        auto *out = static_cast<std::map<std::string, found_module> *>(param);
        if (std::string(info->bin_path).rfind(prefix + "/", 0) == 0)
            (*out)[info->name] = {info->bin_path, info->data_path};
    };
    obs_find_modules2(collect, &found);
    return found;
}

const std::vector<std::string> expected_modules = {"obs-glowcam", "obs-glowcam-filter"};

class InstalledPlugins : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(obs_host_startup()) << "libobs did not start";
        obs_add_module_path(plugin_dir().c_str(), (data_dir() + "/%module%").c_str());
        found = modules_below_prefix();
        // Opened as libobs's own loader opens a found module.
        for (const auto &entry : found) {
            obs_module_t *module = nullptr;
            const int opened = obs_open_module(&module, entry.second.bin_path.c_str(),
                                               entry.second.data_path.c_str());
            ASSERT_EQ(opened, MODULE_SUCCESS) << entry.second.bin_path;
            ASSERT_TRUE(obs_init_module(module)) << entry.first;
        }
        obs_post_load_modules();
    }
    static void TearDownTestSuite() { obs_host_shutdown(); }

    static std::map<std::string, found_module> found;
};

std::map<std::string, found_module> InstalledPlugins::found;

TEST_F(InstalledPlugins, LibobsFindsExactlyOurModulesWithTheirDataFolders)
{
    std::vector<std::string> names;
    for (const auto &entry : found)
        names.push_back(entry.first);
    EXPECT_EQ(names, expected_modules);
    for (const std::string &name : expected_modules) {
        SCOPED_TRACE(name);
        obs_module_t *module = obs_get_module(name.c_str());
        ASSERT_NE(module, nullptr) << "not found by its name";
        EXPECT_EQ(std::string(obs_get_module_binary_path(module)),
                  plugin_dir() + "/" + name + ".so");
        EXPECT_EQ(std::string(obs_get_module_data_path(module)), data_dir() + "/" + name);
    }
}

// The libraries of this process that were mapped from files whose path
// contains `part`.
std::vector<std::string> mapped_files_containing(const std::string &part)
{
    std::vector<std::string> files;
    for (const std::string &file : test_mapped_files())
        if (file.find(part) != std::string::npos)
            files.push_back(file);
    return files;
}

double mean_difference(const rgb_picture &a, const rgb_picture &b, uint32_t x0, uint32_t y0,
                       uint32_t x1, uint32_t y1)
{
    double sum = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * a.width + x) * 4 + size_t(c);
                sum += std::abs(int(a.argb[i]) - int(b.argb[i]));
            }
    return sum / (3.0 * (x1 - x0) * (y1 - y0));
}

TEST_F(InstalledPlugins, EngineRunsOnTheBackendModelAndCheckerOfThePrefix)
{
    obs_module_t *module = obs_get_module("obs-glowcam");
    ASSERT_NE(module, nullptr);
    char *model = obs_find_module_file(module, "M_SenseME_Face_Video_5.3.3.model");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(std::string(model), data_dir() + "/obs-glowcam/M_SenseME_Face_Video_5.3.3.model");
    bfree(model);

    // The backend came from the module's helper folder, and nothing from
    // the build.
    EXPECT_EQ(mapped_files_containing("/libst_mobile.so"),
              std::vector<std::string>{plugin_dir() + "/obs-glowcam/libst_mobile.so"});
    EXPECT_EQ(mapped_files_containing(GLOWCAM_BUILD_DIR "/plugin/"), std::vector<std::string>{});

    using get_interface_fn = const struct beautify_interface *(*)(void);
    auto get_interface = reinterpret_cast<get_interface_fn>(
        os_dlsym(obs_get_module_lib(module), "beautify_get_interface"));
    ASSERT_NE(get_interface, nullptr);
    engine_host host;
    host.api = get_interface();
    host.api->set_param("BEAUTIFY_SMOOTH_STRENGTH", 0.5f);
    host.api->set_param("BEAUTIFY_WHITEN_STRENGTH", 0.3f);

    rgb_picture before, after;
    std::string error;
    ASSERT_TRUE(image_read(GLOWCAM_TESTDATA "/astronaut.png", &before, &error)) << error;
    obs_frame frame;
    obs_frame_from_rgb(before, VIDEO_FORMAT_RGBA, &frame);
    ASSERT_TRUE(engine_host_start(&host, &frame, false, 120, true))
        << "the engine never became ready";
    obs_frame_to_rgb(frame, before, &after);
    host.api->stop();

    // The face (about 180..290 by 60..190) changed, the flag did not.
    EXPECT_GT(mean_difference(before, after, 180, 60, 290, 190), 1.0);
    EXPECT_LT(mean_difference(before, after, 0, 0, 110, 512), 0.1);

    std::ifstream runs(marker);
    std::string line;
    ASSERT_TRUE(std::getline(runs, line)) << "the installed checker never ran";
    EXPECT_EQ(line, "ran " + plugin_dir() + "/obs-glowcam/opengl_check.exe");
}

// The filter's name comes from its installed locale file, and a filter
// instance finds the engine module by its name: its status line tells of
// no fault.
TEST_F(InstalledPlugins, FilterShowsItsLocaleNameAndFindsTheEngine)
{
    const char *name = obs_source_get_display_name("glowcam_face_beautify");
    ASSERT_NE(name, nullptr) << "the filter is not registered";
    EXPECT_STREQ(name, "Face Beautify");
    obs_source_t *filter = obs_source_create_private("glowcam_face_beautify", "beautify", nullptr);
    ASSERT_NE(filter, nullptr);
    obs_properties_t *properties = obs_source_properties(filter);
    ASSERT_NE(properties, nullptr);
    obs_property_t *status = obs_properties_get(properties, "engine_status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(obs_property_text_info_type(status), OBS_TEXT_INFO_NORMAL)
        << obs_property_description(status);
    obs_properties_destroy(properties);
    obs_source_release(filter);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <prefix> <checker-marker>\n", argv[0]);
        return 2;
    }
    prefix = argv[1];
    marker = argv[2];
    return RUN_ALL_TESTS();
}
