// Where the driver check looks for its program, seen from a real shared
// library placed in a folder; and the real opengl_check.exe beside the
// module reporting a context.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gl_test_support.h"
#include "shared_library.h"
#include "test_platform.h"

namespace fs = std::filesystem;

using namespace gl_test;

namespace
{

// Loads a copy of the probe library from `folder` and runs its check.
int run_check_from_copy(const std::string &folder)
{
    const std::string copy = folder + "/libgl_check_probe.so";
    {
        FILE *in = std::fopen(CHECK_PROBE_PATH, "rb");
        FILE *out = std::fopen(copy.c_str(), "wb");
        if (!in || !out)
            return -1;
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            std::fwrite(buffer, 1, n, out);
        std::fclose(in);
        std::fclose(out);
    }
    void *library = shared_library_open(copy.c_str());
    if (!library)
        return -2;
    auto run =
        reinterpret_cast<int (*)(void)>(shared_library_symbol(library, "probe_run_opengl_check"));
    const int result = run ? run() : -3;
    shared_library_close(library);
    return result;
}

struct environment_guard {
    environment_guard()
    {
        const char *p = std::getenv("PATH");
        path = p ? p : "";
        std::error_code unknown;
        cwd = fs::current_path(unknown).string();
        if (unknown)
            cwd = "/";
    }
    ~environment_guard()
    {
        test_set_environment("PATH", path.c_str());
        std::error_code failed;
        fs::current_path(cwd, failed);
        if (failed)
            std::abort();
        test_unset_environment("FAKE_CHECK_MARKER");
    }
    std::string path, cwd;
};

TEST(CheckerLocation, RunsTheCheckerBesideTheLibrary)
{
    environment_guard guard;
    temp_folder module;
    install_fake_checker(module.file("opengl_check.exe"));
    test_set_environment("FAKE_CHECK_MARKER", module.file("marker").c_str());
    const std::set<unsigned long long> pipes_before = open_pipe_inodes();
    EXPECT_EQ(run_check_from_copy(module.path), 1);
    const std::vector<std::string> lines = marker_lines(module.file("marker"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("ran ", 0), 0u);
    EXPECT_EQ(open_pipe_inodes(), pipes_before);
}

TEST(CheckerLocation, NeverRunsACheckerFromTheWorkingDirectoryOrThePath)
{
    environment_guard guard;
    temp_folder module;
    temp_folder elsewhere;
    install_fake_checker(elsewhere.file("opengl_check.exe"));
    test_set_environment("FAKE_CHECK_MARKER", elsewhere.file("marker").c_str());
    test_set_environment("PATH", (elsewhere.path + ":" + guard.path).c_str());
    std::error_code failed;
    fs::current_path(elsewhere.path, failed);
    ASSERT_FALSE(failed);
    const std::set<unsigned long long> pipes_before = open_pipe_inodes();
    const int fds_before = open_descriptor_count();
    // Nothing beside the library: the start fails and the usual path follows.
    EXPECT_EQ(run_check_from_copy(module.path), 1);
    EXPECT_TRUE(marker_lines(elsewhere.file("marker")).empty());
    EXPECT_EQ(open_pipe_inodes(), pipes_before);
    EXPECT_EQ(open_descriptor_count(), fds_before);
}

// A checker that only appends `where` to the marker file, so that a case
// can tell which of two places was run.
void install_named_checker(const std::string &destination, const char *where)
{
    FILE *out = std::fopen(destination.c_str(), "w");
    ASSERT_NE(out, nullptr) << destination;
    std::fprintf(out, "#!/bin/sh\necho %s >> \"$FAKE_CHECK_MARKER\"\n", where);
    std::fclose(out);
    std::error_code failed;
    fs::permissions(destination, fs::perms(0755), failed);
    ASSERT_FALSE(failed);
}

// Beside the library first; else in its helper folder, the folder named
// like the library file without ".so" (a system-wide plugin install).
TEST(CheckerLocation, BesideTheLibraryElseInItsHelperFolder)
{
    enum place { NOTHING, CHECKER, FOLDER };
    struct {
        place beside;
        place helper;
        const char *ran; // "" : none
    } cases[] = {
        {CHECKER, NOTHING, "beside"}, {NOTHING, CHECKER, "helper"}, {CHECKER, CHECKER, "beside"},
        {FOLDER, CHECKER, "helper"},  {NOTHING, FOLDER, ""},        {NOTHING, NOTHING, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "beside " << c.beside << ", helper " << c.helper);
        environment_guard guard;
        temp_folder module;
        const std::string helper = module.file("libgl_check_probe");
        ASSERT_TRUE(fs::create_directory(helper));
        const std::string beside_checker = module.file("opengl_check.exe");
        const std::string helper_checker = helper + "/opengl_check.exe";
        if (c.beside == CHECKER)
            install_named_checker(beside_checker, "beside");
        if (c.beside == FOLDER) {
            ASSERT_TRUE(fs::create_directory(beside_checker));
        }
        if (c.helper == CHECKER)
            install_named_checker(helper_checker, "helper");
        if (c.helper == FOLDER) {
            ASSERT_TRUE(fs::create_directory(helper_checker));
        }
        test_set_environment("FAKE_CHECK_MARKER", module.file("marker").c_str());
        EXPECT_EQ(run_check_from_copy(module.path), 1);
        const std::vector<std::string> lines = marker_lines(module.file("marker"));
        if (*c.ran) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.ran);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST(RealChecker, LiesBesideTheModuleAndReportsAContext)
{
    const std::string checker = std::string(PLUGIN_BIN) + "/opengl_check.exe";
    ASSERT_TRUE(test_file_is_executable(checker)) << checker;
    // In a sanitizer build the checker is instrumented too; Mesa unloads its
    // driver when GLFW shuts down, so what the driver keeps cannot be told
    // from a leak of the checker's own and leak checking is off for it.
    std::string text;
    bool exited = false;
    const int status =
        test_run_shell("ASAN_OPTIONS=detect_leaks=0 '" + checker + "' 2>&1", &exited, &text);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(exited) << text;
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("vendor: "), std::string::npos) << text;
    EXPECT_NE(text.find("renderer: "), std::string::npos) << text;
    EXPECT_NE(text.find("version: "), std::string::npos) << text;
}

TEST(RealChecker, EndsNonZeroWithoutADisplay)
{
    const std::string checker = std::string(PLUGIN_BIN) + "/opengl_check.exe";
    bool exited = false;
    const int status = test_run_shell("env -u DISPLAY '" + checker + "' >/dev/null 2>&1", &exited);
    ASSERT_TRUE(exited);
    EXPECT_NE(status, 0);
}

} // namespace
