// Real libobs loads the built plugin folder, as OBS loads a plugin from its
// per-user plugin folder, and a host reads the module's identity and the
// engine interface record.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "obs_host.h"

// Loads one plugin folder through libobs and checks what its module shows to a host: the identity
// functions, the interface record and which names can be looked up. main stores the folder before
// any test runs, SetUpTestSuite opens it once, and the tests share the resulting plugin. No test
// starts the engine, which the check for refused frames depends on.
static const char *plugin_folder;

class LoadedPlugin : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(obs_host_startup()) << "libobs did not start";
        // Kept instead of asserted, so that the first test can show which part of the opening
        // failed.
        opened = obs_host_open_plugin(plugin_folder, &plugin);
    }
    static void TearDownTestSuite() { obs_host_shutdown(); }

    // The cast is unchecked: Fn must match the export's real signature, and a missing name gives
    // null, so test the pointer before calling it.
    template <typename Fn> static Fn symbol(const char *name)
    {
        return reinterpret_cast<Fn>(obs_host_symbol(plugin, name));
    }

    static obs_host_plugin plugin;
    static bool opened;
};

obs_host_plugin LoadedPlugin::plugin;
bool LoadedPlugin::opened;

TEST_F(LoadedPlugin, OpensInitialisesAndHandsOutTheRecord)
{
    EXPECT_EQ(plugin.open_result, MODULE_SUCCESS);
    EXPECT_TRUE(plugin.loaded);
    EXPECT_NE(plugin.record, nullptr);
    EXPECT_TRUE(opened);
}

TEST_F(LoadedPlugin, IdentifiesItselfToLibobs)
{
    ASSERT_NE(plugin.module, nullptr);
    EXPECT_STREQ(obs_get_module_description(plugin.module), "beautify filter");

    auto ver = symbol<uint32_t (*)(void)>("obs_module_ver");
    auto description = symbol<const char *(*)(void)>("obs_module_description");
    auto load = symbol<bool (*)(void)>("obs_module_load");
    auto unload = symbol<void (*)(void)>("obs_module_unload");
    auto set_pointer = symbol<void (*)(obs_module_t *)>("obs_module_set_pointer");
    ASSERT_TRUE(ver && description && load && unload && set_pointer);

    // Major, minor and patch packed as 8, 8 and 16 bits: 23.2.1 becomes 0x17020001.
    const uint32_t api_23_2_1 = (23u << 24) | (2u << 16) | 1u;
    EXPECT_EQ(ver(), api_23_2_1);
    EXPECT_EQ(ver(), api_23_2_1); // and the same on every call
    const char *first = description();
    EXPECT_STREQ(first, "beautify filter");
    // Compares pointers, not text: each call must return the same string storage.
    EXPECT_EQ(description(), first);
    EXPECT_TRUE(load());
    EXPECT_TRUE(load());
}

TEST_F(LoadedPlugin, RecordReadsFieldByField)
{
    using get_interface_fn = const struct beautify_interface *(*)(void);
    auto get_interface = symbol<get_interface_fn>("beautify_get_interface");
    ASSERT_NE(get_interface, nullptr);
    const struct beautify_interface *record = get_interface();
    ASSERT_NE(record, nullptr);
    // The record must be one lasting object, not one built for each call.
    EXPECT_EQ(get_interface(), record);
    EXPECT_EQ(record, plugin.record);

    EXPECT_EQ(record->version, 1);
    EXPECT_STREQ(record->name, "glowcam");
    const std::vector<const void *> ops = {reinterpret_cast<const void *>(record->start),
                                           reinterpret_cast<const void *>(record->stop),
                                           reinterpret_cast<const void *>(record->process_frame),
                                           reinterpret_cast<const void *>(record->set_param)};
    for (size_t i = 0; i < ops.size(); ++i) {
        EXPECT_NE(ops[i], nullptr) << "operation " << i;
        // Compares each pair once, six comparisons for four operations, so two fields filled with
        // the same function are caught.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(ops[i], ops[j]) << "operations " << j << " and " << i;
    }
    // Guards the layout that hosts read: one pointer-sized slot for version with its padding, one
    // for name and four for the operations, 48 bytes on a 64-bit target.
    EXPECT_EQ(sizeof(struct beautify_interface), 6 * sizeof(void *));
}

TEST_F(LoadedPlugin, OnlyTheSixExportsAreReachableByName)
{
    for (const char *hidden : {"beautify_interface", "beautify_start", "beautify_stop",
                               "beautify_process_frame", "beautify_set_param", "beautify_state",
                               "beautify_worker", "obs_current_module", "worker_startup"})
        EXPECT_EQ(obs_host_symbol(plugin, hidden), nullptr) << hidden;
}

// Loading does no engine work: without a start every frame is refused and
// left as it was, through the record as a host would call it.
TEST_F(LoadedPlugin, RefusesFramesBeforeStart)
{
    ASSERT_NE(plugin.record, nullptr);
    auto unload = symbol<void (*)(void)>("obs_module_unload");
    ASSERT_NE(unload, nullptr);
    unload(); // does nothing, the engine state included
    plugin.record->set_param("BEAUTIFY_SMOOTH_STRENGTH", 0.5f);

    std::vector<uint8_t> frame(64 * 16, 0x5a);
    // The planes share one buffer of 1024 bytes. Eight rows of 64 bytes need 512, so even a frame
    // wrongly accepted stays within it.
    uint8_t *planes[8] = {frame.data(), frame.data(), frame.data()};
    uint32_t line_sizes[8] = {64, 64, 64};
    // Starts below VIDEO_FORMAT_NONE, which is 0, so values that name no format must be refused in
    // the same way.
    for (int32_t format = -1; format <= 12; ++format)
        EXPECT_EQ(plugin.record->process_frame(format, planes, line_sizes, 16, 8, false), -1)
            << "format " << format;
    EXPECT_EQ(frame, std::vector<uint8_t>(64 * 16, 0x5a));
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags from argv, which leaves the folder as the
    // only argument.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <plugin-folder>\n", argv[0]);
        // Differs from the 1 that RUN_ALL_TESTS returns when a test fails.
        return 2;
    }
    plugin_folder = argv[1];
    return RUN_ALL_TESTS();
}
