// The hidden GL context set-up, its fallback and its release, with real
// GLFW on Mesa under a private X server, real child processes for the
// driver check, and failures injected at the loader and process layer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "gl3w.h"
#include "gl_context.h"
#include "gl_test_support.h"
#include "process_services.h"
#include "run_program.h"
#include "test_platform.h"

using namespace gl_test;

namespace
{

// Runs `job` on a thread of its own, as the engine's worker does.
void on_worker(const std::function<void()> &job)
{
    // Joining before the return keeps alive the locals that a job captures by reference, and makes
    // its results readable in the test without a lock.
    std::thread worker(job);
    worker.join();
}

// The defaults are the failing answers: if there is no window, a visible one of size 0x0 that is
// not current goes back, and expect_hidden_window rejects it.
struct window_facts {
    bool current = false;
    bool visible = true;
    int width = 0;
    int height = 0;
    bool gl_works = false;
};

// Looks at the window from the thread that set it up.
window_facts facts_of_window()
{
    window_facts f;
    GLFWwindow *w = gl_context_window();
    if (!w)
        return f;
    // GLFW keeps the current context per thread, so this answers only for the calling thread;
    // asked from the test's thread it would miss the worker's context.
    f.current = glfwGetCurrentContext() == w;
    f.visible = glfwGetWindowAttrib(w, GLFW_VISIBLE) != 0;
    glfwGetWindowSize(w, &f.width, &f.height);
    // The order matters: glGetString is a pointer that the loader fills in, and calling it needs
    // both a loaded pointer and a current context.
    f.gl_works = f.current && glGetString && glGetString(GL_RENDERER) != nullptr;
    return f;
}

// The hidden 10x10 window, its context current; OpenGL may not answer.
void expect_hidden_window(const window_facts &f)
{
    EXPECT_TRUE(f.current);
    EXPECT_FALSE(f.visible);
    EXPECT_EQ(f.width, 10);
    EXPECT_EQ(f.height, 10);
}

// Adds the demand that OpenGL answers, for set-ups whose loading is expected to succeed.
void expect_hidden_current_window(const window_facts &f)
{
    expect_hidden_window(f);
    EXPECT_TRUE(f.gl_works);
}

// The release on the worker leaves no window and GLFW shut down.
void expect_release_leaves_nothing()
{
    // The answers are collected on the worker and judged after the join, because the release has
    // to run where the context may be current.
    bool window_gone = false, glfw_down = false;
    on_worker([&] {
        gl_context_release();
        window_gone = gl_context_window() == nullptr;
        glfw_down = !glfw_is_initialised();
    });
    EXPECT_TRUE(window_gone);
    EXPECT_TRUE(glfw_down);
}

// Each test gets a folder of its own with a fake checker in it and a recorder in place of the real
// services. The recorder counts what the code under test asks for, while the marker file shows
// what the checker process itself did.
class GlContext : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        install_recording_services();
        recorder.checker_path = folder.file("opengl_check.exe");
        install_fake_checker(recorder.checker_path);
        marker = folder.file("marker");
        test_set_environment("FAKE_CHECK_MARKER", marker.c_str());
        // The checker inherits this process's environment, so values left by an earlier test would
        // change its output, its exit status or the process it leaves behind.
        test_unset_environment("FAKE_CHECK_BYTES");
        test_unset_environment("FAKE_CHECK_EXIT");
        test_unset_environment("FAKE_CHECK_GRANDCHILD");
    }
    void TearDown() override
    {
        // Several tests end with their window still open, and a failed ASSERT leaves a test body
        // early; this release keeps the window from reaching the next test, where set-up would
        // simply reuse it.
        gl_context_release();
        restore_real_services();
        test_unset_environment("FAKE_CHECK_MARKER");
        test_unset_environment("FAKE_CHECK_BYTES");
        test_unset_environment("FAKE_CHECK_EXIT");
        test_unset_environment("FAKE_CHECK_GRANDCHILD");
    }
    int checker_runs() const
    {
        int n = 0;
        // Each run appends a "ran " line and a line on its writes, so only the lines that start
        // with "ran " count: two runs give four lines and the answer 2.
        for (const std::string &line : marker_lines(marker))
            n += line.rfind("ran ", 0) == 0;
        return n;
    }

    temp_folder folder;
    std::string marker;
};

// The normal route from start to end: driver check, GLFW, hidden window, gl3wInit, and then the
// release on a second worker thread.
TEST_F(GlContext, UsualPathGivesHiddenWindowCurrentOnTheWorkerThread)
{
    bool ok = false;
    window_facts f;
    GLFWwindow *window = nullptr;
    on_worker([&] {
        ok = gl_context_setup();
        f = facts_of_window();
        window = gl_context_window();
    });
    ASSERT_TRUE(ok);
    expect_hidden_current_window(f);
    // This works without a context on this thread, since gl3w compares with the version it stored
    // while loading.
    EXPECT_TRUE(gl3wIsSupported(3, 0));
    // The context belongs to the worker thread, not to this one.
    EXPECT_EQ(glfwGetCurrentContext(), nullptr);
    EXPECT_EQ(gl_context_window(), window);

    // The checker ran once, as a child, before GLFW was started.
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_EQ(checker_runs(), 1);
    // The recorder noted this at the moment the checker was started, which is how the order of the
    // two steps can be tested afterwards.
    EXPECT_FALSE(recorder.glfw_initialised_at_start);
    EXPECT_EQ(recorder.loader_inits, 1);
    EXPECT_EQ(recorder.path_loads, 0);
    expect_release_leaves_nothing();
}

TEST_F(GlContext, CheckerSeesOnlyThePipeAsItsOutputAndNoStandardInput)
{
    ASSERT_TRUE(run_opengl_check());
    const std::vector<std::string> lines = marker_lines(marker);
    // One run leaves exactly two lines, the "ran" line and the result of its writes.
    ASSERT_EQ(lines.size(), 2u);
    // Both ends of a pipe share one inode on Linux, so the number noted for the read end also
    // identifies the write end that the child holds.
    const std::string ino = std::to_string(recorder.read_end_inode);
    EXPECT_EQ(lines[0].find("ran stdin=closed out=" + ino + " err=" + ino + " inherited="), 0u)
        << lines[0];
    // Neither the read end nor the caller's copy of the write end leaks into
    // the child beyond its standard output and standard error.
    EXPECT_EQ(lines[0].find(ino, lines[0].find("inherited=")), std::string::npos) << lines[0];
}

// The check waits for the checker, not for the end of its pipe: a process
// that the checker leaves behind, sleeping with the pipe's write end as its
// output, does not hold the check up.
TEST_F(GlContext, ACheckerThatLeavesASleepingProcessDoesNotHoldTheCheckUp)
{
    // Thirty seconds is long enough that a check waiting for the end of the pipe would return only
    // after the sleeper has gone, which the test below would notice.
    test_set_environment("FAKE_CHECK_GRANDCHILD", "30");
    EXPECT_EQ(run_opengl_check(), opengl_check_usual_path);
    int left_behind = -1;
    // sscanf leaves left_behind alone on lines that do not match, so it stays -1 if the checker
    // reported no process.
    for (const std::string &line : marker_lines(marker))
        std::sscanf(line.c_str(), "grandchild %d", &left_behind);
    // Must stop the test before the kill below: to POSIX kill, -1 means every process the caller
    // may signal.
    ASSERT_GT(left_behind, 0);
    EXPECT_TRUE(test_process_running(left_behind))
        << "the check returned only once the process the checker left behind had ended";
    test_process_kill(left_behind);
}

// A program that another thread of the host starts while the check runs
// inherits neither end of the check's pipe.
TEST_F(GlContext, ProgramsTheHostStartsMeanwhileInheritNoEndOfThePipe)
{
    // The test opens the pipe through the same layer call and holds both ends itself, standing in
    // for a check in progress. The fake checker then plays the unrelated program, because it lists
    // the pipes it inherited.
    process_handle read_end = process_no_handle;
    process_handle write_end = process_no_handle;
    ASSERT_TRUE(process_pipe_create(&read_end, &write_end));
    std::string output;
    ASSERT_NE(platform_run_program({recorder.checker_path}, 60, &output), -1);
    const std::vector<std::string> lines = marker_lines(marker);
    ASSERT_FALSE(lines.empty());
    const std::string inherited = lines[0].substr(lines[0].find("inherited="));
    // One search covers both ends, as they have the same inode.
    EXPECT_EQ(inherited.find(std::to_string(pipe_inode_of(read_end))), std::string::npos)
        << inherited;
    process_handle_close(read_end);
    process_handle_close(write_end);
}

// One state of the checker on disk and how it behaves; `runs` tells whether its marker should
// appear. The exit status and byte count are text because they are passed on as environment
// variables.
struct checker_case {
    const char *name;
    bool present;    // a checker lies at the path
    bool executable; // and may be run
    bool empty_path; // the module's folder could not be told
    const char *exit_status;
    const char *bytes; // written to each of standard output and standard error
    bool runs;
};

// 5242880 bytes are 80 chunks of 65536 on each output, 10 MiB in all through one pipe. That is far
// more than a pipe buffers, so the checker can finish only if its output is read while it runs.
const checker_case checker_cases[] = {
    {"exit 0", true, true, false, "0", "0", true},
    {"exit 3", true, true, false, "3", "0", true},
    {"exit 255", true, true, false, "255", "0", true},
    {"5 MiB on both outputs", true, true, false, "0", "5242880", true},
    {"5 MiB on both outputs, exit 9", true, true, false, "9", "5242880", true},
    {"missing", false, false, false, "0", "0", false},
    {"not executable", true, false, false, "0", "0", false},
    {"folder unknown", false, false, true, "0", "0", false},
};

// Whether the checker succeeds, fails, floods its output or cannot run at all, set-up must still
// go through gl3wInit and not load by path.
TEST_F(GlContext, AnyCheckerOutcomeKeepsTheUsualPathAndLeavesNoPipeOpen)
{
    for (const checker_case &c : checker_cases) {
        SCOPED_TRACE(c.name);
        temp_folder case_folder;
        // Installed again for each case, because the counts expected below are those of a single
        // set-up.
        install_recording_services();
        recorder.checker_path = c.empty_path ? "" : case_folder.file("opengl_check.exe");
        const std::string case_marker = case_folder.file("marker");
        if (c.present)
            install_fake_checker(recorder.checker_path);
        // The file exists but has no execute permission, so the start is attempted and fails.
        if (c.present && !c.executable)
            std::filesystem::permissions(recorder.checker_path, std::filesystem::perms(0644));
        test_set_environment("FAKE_CHECK_MARKER", case_marker.c_str());
        test_set_environment("FAKE_CHECK_EXIT", c.exit_status);
        test_set_environment("FAKE_CHECK_BYTES", c.bytes);

        // Taken before set-up and compared after the release, since GLFW's connection to the
        // display holds a descriptor too. The inode set also catches one pipe closed and another
        // left open, which a bare count would miss.
        const int fds_before = open_descriptor_count();
        const std::set<unsigned long long> pipes_before = open_pipe_inodes();
        bool ok = false;
        window_facts f;
        on_worker([&] {
            ok = gl_context_setup();
            f = facts_of_window();
            gl_context_release();
        });
        EXPECT_TRUE(ok);
        expect_hidden_current_window(f);
        EXPECT_EQ(recorder.loader_inits, 1);
        EXPECT_EQ(recorder.path_loads, 0);
        // An unknown folder means no attempt at all; a missing or non-executable file means one
        // attempt and no start.
        EXPECT_EQ(recorder.start_attempts, c.empty_path ? 0 : 1);
        EXPECT_EQ(recorder.starts, c.runs ? 1 : 0);
        const std::vector<std::string> lines = marker_lines(case_marker);
        if (c.runs) {
            ASSERT_EQ(lines.size(), 2u);
            // "wrote all" shows that neither output was cut off before the last byte.
            EXPECT_EQ(lines[1], "wrote all");
        } else {
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_EQ(open_pipe_inodes(), pipes_before);
        EXPECT_EQ(open_descriptor_count(), fds_before);
        // Had the check's pipe already been in the earlier set, the equal sets above would prove
        // nothing about its closing.
        EXPECT_EQ(pipes_before.count(recorder.read_end_inode), 0u);
    }
}

// One injected failure in the process layer, with the path it must lead to and the traces it may
// leave.
struct layer_failure_case {
    const char *name;
    bool fail_pipe_create;
    bool fail_keep_private;
    bool fail_start;
    bool fail_write_end_close;
    bool usual_path; // what run_opengl_check answers
    int checker_runs;
    int handles_closed; // by run_opengl_check
};

// Only a checker that cannot be started keeps the usual path; trouble with the pipe itself leads
// to the fallback, even in the last row, where the checker has already run. Without a pipe there
// is nothing to close; in the other rows both ends are closed, and a close that reports failure
// still counts.
const layer_failure_case layer_failure_cases[] = {
    {"pipe cannot be made", true, false, false, false, false, 0, 0},
    {"read end stays inheritable", false, true, false, false, false, 0, 2},
    {"checker cannot be started", false, false, true, false, true, 0, 2},
    {"write end close fails", false, false, false, true, false, 1, 2},
};

TEST_F(GlContext, ProcessLayerFailuresChooseThePathOfTheFailureTable)
{
    for (const layer_failure_case &c : layer_failure_cases) {
        SCOPED_TRACE(c.name);
        // The first pass tests the check's answer and its closed handles alone, the second what
        // set-up makes of that answer. Each pass has its own folder and recorder, so the runs of
        // one do not count in the other.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "driver check alone" : "whole set-up");
            temp_folder case_folder;
            install_recording_services();
            recorder.checker_path = case_folder.file("opengl_check.exe");
            install_fake_checker(recorder.checker_path);
            const std::string case_marker = case_folder.file("marker");
            test_set_environment("FAKE_CHECK_MARKER", case_marker.c_str());
            recorder.fail_pipe_create = c.fail_pipe_create;
            recorder.fail_keep_private = c.fail_keep_private;
            recorder.fail_start = c.fail_start;
            recorder.fail_write_end_close = c.fail_write_end_close;
            const std::set<unsigned long long> pipes_before = open_pipe_inodes();
            const int fds_before = open_descriptor_count();

            if (pass == 0) {
                EXPECT_EQ(run_opengl_check(), c.usual_path);
                EXPECT_EQ(static_cast<int>(recorder.closed.size()), c.handles_closed);
            } else {
                bool ok = false;
                window_facts f;
                on_worker([&] {
                    ok = gl_context_setup();
                    f = facts_of_window();
                    gl_context_release();
                });
                // The fallback loads from the system library, which works here.
                EXPECT_TRUE(ok);
                expect_hidden_current_window(f);
                // The two loaders exclude each other here: after a failed check, set-up goes
                // straight to loading by path without trying gl3wInit.
                EXPECT_EQ(recorder.loader_inits, c.usual_path ? 1 : 0);
                // Fatal, because the next check reads the first element of paths_loaded.
                ASSERT_EQ(recorder.path_loads, c.usual_path ? 0 : 1);
                if (!c.usual_path) {
                    EXPECT_EQ(recorder.paths_loaded[0], "libGL.so.1");
                }
            }
            int runs = 0;
            for (const std::string &line : marker_lines(case_marker))
                runs += line.rfind("ran ", 0) == 0;
            EXPECT_EQ(runs, c.checker_runs);
            // Holds for the failing close as well: both ends must really be gone, whatever the
            // close reported.
            EXPECT_EQ(open_pipe_inodes(), pipes_before);
            EXPECT_EQ(open_descriptor_count(), fds_before);
        }
    }
}

TEST_F(GlContext, ExistingWindowWithoutCurrentContextIsMadeCurrentAndNothingElse)
{
    bool first = false, second = false;
    window_facts f;
    GLFWwindow *before = nullptr;
    on_worker([&] {
        first = gl_context_setup();
        before = gl_context_window();
        // Detaches the context but keeps the window, the state that the second set-up has to
        // repair.
        glfwMakeContextCurrent(nullptr);
        // Clears the counts of the first set-up, so that the zeros expected below speak of the
        // second one alone.
        recorder = service_recorder{};
        second = gl_context_setup();
        f = facts_of_window();
    });
    ASSERT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(gl_context_window(), before);
    expect_hidden_current_window(f);
    EXPECT_EQ(recorder.start_attempts, 0);
    EXPECT_EQ(recorder.pipe_creates, 0);
    EXPECT_EQ(recorder.loader_inits, 0);
    EXPECT_EQ(recorder.path_loads, 0);
    // The marker is a file and outlives the recorder's reset, so the 1 is the first set-up's run.
    EXPECT_EQ(checker_runs(), 1);
}

// Set-up reports success when its window exists and some context is current, even one that is not
// its own, and it must not take that context's place.
TEST_F(GlContext, ExistingWindowWithAnotherContextCurrentChangesNothing)
{
    bool first = false, second = false, other_still_current = false;
    GLFWwindow *before = nullptr;
    on_worker([&] {
        first = gl_context_setup();
        before = gl_context_window();
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        GLFWwindow *other = glfwCreateWindow(16, 16, "other", nullptr, nullptr);
        glfwMakeContextCurrent(other);
        recorder = service_recorder{};
        second = gl_context_setup();
        // Without the null test, a failed creation would pass unnoticed, as null would equal the
        // null current context.
        other_still_current = other != nullptr && glfwGetCurrentContext() == other;
        glfwDestroyWindow(other);
    });
    ASSERT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_TRUE(other_still_current);
    EXPECT_EQ(gl_context_window(), before);
    EXPECT_EQ(recorder.pipe_creates, 0);
    EXPECT_EQ(recorder.loader_inits, 0);
    EXPECT_EQ(recorder.path_loads, 0);
}

// A forced result for gl3wInit and, if force_path_result is set, for the load by path as well;
// otherwise path_result is ignored and the real library is loaded.
struct loader_failure_case {
    const char *name;
    int init_result;
    bool force_path_result;
    int path_result;
    bool setup_result;
};

const loader_failure_case loader_failure_cases[] = {
    {"init fails, system library loads", -1, false, 0, true},
    {"version too old, system library loads", -3, false, 0, true},
    {"init fails, system library fails too", -1, true, -2, false},
};

TEST_F(GlContext, LoaderFailureRestartsGlfwWithANewWindowAndLoadsTheSystemLibrary)
{
    for (const loader_failure_case &c : loader_failure_cases) {
        SCOPED_TRACE(c.name);
        install_recording_services();
        recorder.checker_path = folder.file("opengl_check.exe");
        recorder.use_loader_init_result = true;
        recorder.loader_init_result = c.init_result;
        recorder.use_path_result = c.force_path_result;
        recorder.path_result = c.path_result;
        // Has the recorder mark the first window during gl3wInit, so that the fallback's window
        // can be told from it.
        recorder.mark_window_in_loader_init = true;

        // Starts as the opposite of the expected answer, so only a value that set-up assigned can
        // pass.
        bool ok = !c.setup_result;
        window_facts f;
        bool new_window = false, glfw_restarted = false, glfw_up = false;
        on_worker([&] {
            ok = gl_context_setup();
            f = facts_of_window();
            if (gl_context_window()) {
                // A new window's user pointer is null, while the marked one's is not.
                new_window = glfwGetWindowUserPointer(gl_context_window()) == nullptr;
                // glfwInit starts the timer again from zero. A small time therefore shows a
                // restart only if the clock stood at 1.0e5 seconds or more before it.
                glfw_restarted = glfwGetTime() < 1.0e5;
            }
            glfw_up = glfw_is_initialised();
        });
        EXPECT_EQ(ok, c.setup_result);
        // Confirms that the marking took place; without it a null user pointer would say nothing
        // about a new window.
        EXPECT_TRUE(recorder.loader_init_window_marked);
        EXPECT_EQ(recorder.loader_inits, 1);
        ASSERT_EQ(recorder.path_loads, 1);
        EXPECT_EQ(recorder.paths_loaded[0], gl3w_system_library);
        EXPECT_EQ(recorder.paths_loaded[0], "libGL.so.1");
        // On success and on a failed path load alike, the fallback's own
        // window stays until the release.
        ASSERT_NE(gl_context_window(), nullptr);
        EXPECT_TRUE(glfw_up);
        EXPECT_TRUE(new_window);
        EXPECT_TRUE(glfw_restarted);
        // Checks the window only, as in the last case no load succeeds and OpenGL need not answer.
        expect_hidden_window(f);
        // Also needed by the next case: with a window left over, set-up would reuse it and call no
        // loader.
        expect_release_leaves_nothing();
    }
}

// Without DISPLAY, GLFW cannot reach an X server. Set-up must then give up at once, as the
// fallback would need GLFW too.
TEST_F(GlContext, GlfwInitFailureReturnsFalseWithoutFallback)
{
    const char *display = std::getenv("DISPLAY");
    // Copied because the pointer from getenv may become invalid once the variable is changed.
    const std::string saved = display ? display : "";
    test_unset_environment("DISPLAY");
    bool ok = true;
    on_worker([&] { ok = gl_context_setup(); });
    // Restored before the checks, since later tests in this process need the display.
    if (!saved.empty())
        test_set_environment("DISPLAY", saved.c_str());
    EXPECT_FALSE(ok);
    EXPECT_EQ(gl_context_window(), nullptr);
    EXPECT_EQ(checker_runs(), 1); // the check comes before glfwInit
    EXPECT_EQ(recorder.loader_inits, 0);
    EXPECT_EQ(recorder.path_loads, 0);
}

// Covers a release with GLFW not running, then one with GLFW started but no window made; both must
// end with GLFW down.
TEST_F(GlContext, ReleaseWithoutWindowOnlyShutsGlfwDown)
{
    on_worker([] { gl_context_release(); });
    EXPECT_EQ(gl_context_window(), nullptr);
    EXPECT_FALSE(glfw_is_initialised());

    bool up = false, down = false;
    on_worker([&] {
        up = glfwInit() != 0;
        gl_context_release();
        down = !glfw_is_initialised();
    });
    EXPECT_TRUE(up);
    EXPECT_TRUE(down);
    EXPECT_EQ(gl_context_window(), nullptr);
}

TEST_F(GlContext, RepeatedCyclesInOneProcessLeaveNothingBehind)
{
    const int cycles = 4;
    // The baseline is taken after the first cycle, so descriptors that the process opens once and
    // keeps do not count as a leak; any difference after the fourth cycle does.
    int fds_after_first = -1;
    std::set<unsigned long long> pipes_after_first;
    for (int i = 0; i < cycles; ++i) {
        SCOPED_TRACE(i);
        bool ok = false;
        window_facts f;
        on_worker([&] {
            ok = gl_context_setup();
            f = facts_of_window();
            gl_context_release();
        });
        EXPECT_TRUE(ok);
        expect_hidden_current_window(f);
        EXPECT_EQ(gl_context_window(), nullptr);
        if (i == 0) {
            fds_after_first = open_descriptor_count();
            pipes_after_first = open_pipe_inodes();
        }
    }
    EXPECT_EQ(open_descriptor_count(), fds_after_first);
    EXPECT_EQ(open_pipe_inodes(), pipes_after_first);
    // Each release takes the window away, so each of the four cycles goes through the driver check
    // and gl3wInit again.
    EXPECT_EQ(checker_runs(), cycles);
    EXPECT_EQ(recorder.loader_inits, cycles);
    EXPECT_EQ(recorder.path_loads, 0);
}

} // namespace
