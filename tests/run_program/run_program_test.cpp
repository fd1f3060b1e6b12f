// platform_run_program: the exit status, the output, and a bound on every
// wait, also for a program that closes its output and goes on running.
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "run_program.h"
#include "test_platform.h"

namespace
{

struct program_case {
    const char *name;
    const char *script; // run by /bin/sh; it prints its process id first
    int status;         // what platform_run_program returns
    const char *output; // a line the output holds after the process id
};

// The time limit of the rows that never end by themselves.
constexpr int limit_seconds = 1;

const program_case cases[] = {
    {"exits_with_a_status", "echo $$; echo done; exit 3", 3, "done"},
    {"writes_to_its_error_output", "echo $$; echo oops >&2; exit 0", 0, "oops"},
    {"ended_by_a_signal", "echo $$; kill -9 $$", 128 + SIGKILL, ""},
    {"keeps_its_output_open_and_runs_on", "echo $$; exec sleep 1000", -1, ""},
    {"closes_its_output_and_runs_on", "echo $$; exec >&- 2>&-; exec sleep 1000", -1, ""},
};

class RunProgram : public ::testing::TestWithParam<program_case>
{
};

TEST_P(RunProgram, ReturnsWithinItsLimitAndLeavesNoChild)
{
    const program_case &c = GetParam();
    std::string output;
    const int status = platform_run_program({"/bin/sh", "-c", c.script}, limit_seconds, &output);
    EXPECT_EQ(status, c.status) << output;
    EXPECT_NE(output.find(c.output), std::string::npos) << output;
    const int child = int(std::stol(output));
    ASSERT_GT(child, 0);
    // Ended and reaped: no process of that id is left, not even a zombie.
    EXPECT_FALSE(test_process_exists(child));
}

INSTANTIATE_TEST_SUITE_P(Programs, RunProgram, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<program_case> &row) {
                             return std::string(row.param.name);
                         });

TEST(RunProgramStart, AProgramThatCannotStartGivesItsOwnStatus)
{
    std::string output;
    EXPECT_EQ(platform_run_program({"/nonexistent/opengl_check.exe"}, limit_seconds, &output), 127);
    EXPECT_EQ(platform_run_program({}, limit_seconds, &output), -1);
}

} // namespace
