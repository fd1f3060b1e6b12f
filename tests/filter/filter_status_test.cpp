// The filter's status record on a clock of the test's own, in libobs (no
// video, no module locale: texts are their keys): the median of the last
// second's frame times, when an open properties view is refreshed, and when
// the status line goes to the log.
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <obs.h>
#include <util/base.h>

#include "filter_status.h"
#include "filter_texts.h"

namespace
{

// Times are in nanoseconds, so a million of them make one ms, and the tests below can be read in
// plain units.
const uint64_t ms = 1000000;
const uint64_t s = 1000 * ms;
// The tests go back more than three seconds from here, and the type is unsigned: from a start near
// zero, t0 - 3 * s would wrap round to a huge time.
const uint64_t t0 = 1000 * s; // any clock far from zero

std::vector<std::string> lines;

// libobs levels grow as severity falls, so a level above LOG_INFO is a debug line and is dropped.
void capture(int level, const char *format, va_list args, void *)
{
    if (level > LOG_INFO)
        return;
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    lines.push_back(text);
}

// Counts lines, not occurrences: each line adds the 0 or 1 of its comparison, so a key named twice
// in one line counts once.
int logged(filter_text which)
{
    int n = 0;
    for (const std::string &l : lines)
        n += l.find(filter_text_keys[which]) != std::string::npos;
    return n;
}

class FilterStatus : public ::testing::Test
{
  protected:
    // The handler goes in before obs_startup, so it is in place for whatever start-up logs.
    // ASSERT_TRUE leaves this function if libobs does not start.
    static void SetUpTestSuite()
    {
        base_set_log_handler(capture, nullptr);
        ASSERT_TRUE(obs_startup("en-US", nullptr, nullptr));
    }
    static void TearDownTestSuite() { obs_shutdown(); }

    // The scene provides a real source with a signal handler for the ticks to signal on. The lines
    // are cleared last, so nothing logged while setting up counts in a test.
    void SetUp() override
    {
        scene = obs_scene_create("status test");
        // This takes no reference of its own: the source lasts as long as the scene is held, and
        // TearDown releases the scene alone.
        source = obs_scene_get_source(scene);
        signal_handler_connect(obs_source_get_signal_handler(source), "update_properties", counted,
                               this);
        lines.clear();
    }
    void TearDown() override
    {
        // A signal is disconnected by the same callback and data it was connected with, and before
        // the release, while the source is still there.
        signal_handler_disconnect(obs_source_get_signal_handler(source), "update_properties",
                                  counted, this);
        obs_scene_release(scene);
    }
    // libobs runs signal callbacks within the signalling call, so tick_refreshes can compare the
    // count just before and just after a tick.
    static void counted(void *data, calldata_t *)
    {
        static_cast<FilterStatus *>(data)->refreshes++;
    }

    // Ticks at `at`; true when that tick refreshed the properties.
    bool tick_refreshes(uint64_t at)
    {
        const int before = refreshes;
        filter_status_tick(&status, source, at);
        return refreshes > before;
    }

    obs_scene_t *scene = nullptr;
    obs_source_t *source = nullptr;
    // googletest builds a new fixture object for each test, so each one starts with an empty
    // record and no refreshes.
    filter_status status;
    int refreshes = 0;
};

TEST_F(FilterStatus, TheFrameTimeIsTheMedianOfTheLastSecond)
{
    EXPECT_LT(filter_status_figures(&status, t0).median_ms, 0) << "no frame yet";
    // Long ago, and slow: not counted.
    for (int i = 0; i < 50; ++i)
        filter_status_note_served(&status, t0 - 3 * s, t0 - 3 * s + 90 * ms, 1);
    // Sorted these are 1, 2, 3, 4, 100, with 3 in the middle. The mean would be 22, so one slow
    // frame must not pull the figure up.
    const uint64_t times_ms[] = {4, 1, 100, 3, 2};
    // The five frames end from 500 to 460 ms before t0, well inside the last second.
    uint64_t end = t0 - 500 * ms;
    for (uint64_t t : times_ms) {
        filter_status_note_served(&status, end - t * ms, end, 1);
        end += 10 * ms;
    }
    status_figures f = filter_status_figures(&status, t0);
    EXPECT_DOUBLE_EQ(f.median_ms, 3.0);
    // The count of served frames has no time window: 50 old ones and 5 recent ones make 55.
    EXPECT_EQ(f.served, 55u);
    // The latest frame ended at t0 - 460 ms, which is 2.46 s before this moment, so the median is
    // back to its negative "none" value.
    EXPECT_LT(filter_status_figures(&status, t0 + 2 * s).median_ms, 0) << "a second later";

    // More frames than the record keeps: the latest ones count.
    for (int i = 0; i < status_time_slots + 40; ++i)
        filter_status_note_served(&status, t0 + 100 * ms, t0 + 100 * ms + 7 * ms, 1);
    EXPECT_DOUBLE_EQ(filter_status_figures(&status, t0 + 200 * ms).median_ms, 7.0);
}

TEST_F(FilterStatus, AFrameTooLongForItsFieldCountsAsTheLongestItHolds)
{
    // The frame lasts 60000 ms. The figure must stop between 16000 and 17000 rather than wrap
    // round to some small time.
    filter_status_note_served(&status, t0, t0 + 60 * s, 1);
    const status_figures f = filter_status_figures(&status, t0 + 60 * s);
    EXPECT_GT(f.median_ms, 16000.0);
    EXPECT_LT(f.median_ms, 17000.0);
}

TEST_F(FilterStatus, TheFacesAreThoseOfTheLastFrameServed)
{
    // -1 sets "no frame yet" apart from a served frame in which 0 faces were found.
    EXPECT_EQ(filter_status_figures(&status, t0).faces, -1) << "none served yet";
    filter_status_note_served(&status, t0, t0 + 1 * ms, 0);
    filter_status_note_served(&status, t0 + 10 * ms, t0 + 11 * ms, 2);
    EXPECT_EQ(filter_status_figures(&status, t0 + 20 * ms).faces, 2);
    filter_status_note_passed(&status, pass_format, 23);
    EXPECT_EQ(filter_status_figures(&status, t0 + 30 * ms).faces, 2)
        << "a passed frame leaves them";
}

TEST_F(FilterStatus, PassedFramesCountByReasonAndTheLastFormat)
{
    filter_status_note_passed(&status, pass_format, 23);
    filter_status_note_passed(&status, pass_format, 24);
    // The 3 given with pass_not_ready must not replace the format: passed_format stays 24, from
    // the last pass_format call.
    filter_status_note_passed(&status, pass_not_ready, 3);
    const status_figures f = filter_status_figures(&status, t0);
    EXPECT_EQ(f.passed[pass_format], 2u);
    EXPECT_EQ(f.passed[pass_not_ready], 1u);
    EXPECT_EQ(f.passed_format, 24);
    EXPECT_EQ(f.outcome, 2) << "refused";
}

TEST_F(FilterStatus, TheOpenPropertiesAreRefreshedWhenTheStateMovesNotWhileSettingsChange)
{
    // All times below count from this update: 1 s after it is too soon for a refresh, 3.5 s is
    // late enough.
    filter_status_note_update(&status, true, t0);
    EXPECT_FALSE(tick_refreshes(t0 + 1 * s)) << "within a while of a settings change";
    EXPECT_TRUE(tick_refreshes(t0 + 3500 * ms)) << "the first state shown";
    EXPECT_FALSE(tick_refreshes(t0 + 4600 * ms)) << "nothing moved";

    filter_status_note_served(&status, t0 + 5 * s, t0 + 5 * s + 2 * ms, 1);
    EXPECT_TRUE(tick_refreshes(t0 + 5700 * ms)) << "the engine served: its state changed";
    filter_status_note_served(&status, t0 + 6 * s, t0 + 6 * s + 2 * ms, 1);
    // This is 1.1 s after the refresh at 5.7 s. The next one comes 10.1 s after it, with no state
    // change needed.
    EXPECT_FALSE(tick_refreshes(t0 + 6800 * ms)) << "only the figures moved, lately refreshed";
    filter_status_note_served(&status, t0 + 7 * s, t0 + 7 * s + 2 * ms, 1);
    EXPECT_TRUE(tick_refreshes(t0 + 15800 * ms)) << "the figures, now and then";

    // A user moves a slider while frames pass through for their format.
    filter_status_note_update(&status, true, t0 + 16 * s);
    filter_status_note_passed(&status, pass_format, 23);
    EXPECT_FALSE(tick_refreshes(t0 + 17 * s));
    EXPECT_FALSE(tick_refreshes(t0 + 18 * s));
    // 3.1 s after the update at 16 s, the change noted during the quiet time is shown after all.
    EXPECT_TRUE(tick_refreshes(t0 + 19100 * ms));
    // Ticks between the looks do nothing.
    filter_status_note_passed(&status, pass_not_ready, 3);
    EXPECT_FALSE(tick_refreshes(t0 + 19500 * ms));
    // The tick at 19.5 s came 0.4 s after the last look and was skipped. The change is not lost:
    // this tick, 1.1 s after that look, shows it.
    EXPECT_TRUE(tick_refreshes(t0 + 20200 * ms));
}

TEST_F(FilterStatus, TheStatusGoesToTheLogEveryFewMinutesWhileFramesFlowAndAtRemoval)
{
    filter_status_note_update(&status, true, t0);
    // The first tick sets the start of the period: 299 s later there is no line, 300 s later there
    // is one.
    filter_status_tick(&status, source, t0);
    filter_status_note_served(&status, t0 + 1 * s, t0 + 1 * s + 2 * ms, 1);
    filter_status_tick(&status, source, t0 + 299 * s);
    EXPECT_EQ(logged(text_log_status), 0);
    filter_status_tick(&status, source, t0 + 300 * s);
    EXPECT_EQ(logged(text_log_status), 1);
    filter_status_tick(&status, source, t0 + 301 * s);
    EXPECT_EQ(logged(text_log_status), 1) << "once a period";
    filter_status_tick(&status, source, t0 + 600 * s);
    EXPECT_EQ(logged(text_log_status), 1) << "no frame since the last line";
    // A passed frame counts as flow just as a served one does, so the tick at 900 s logs again.
    filter_status_note_passed(&status, pass_format, 23);
    filter_status_tick(&status, source, t0 + 900 * s);
    EXPECT_EQ(logged(text_log_status), 2);

    // Removal comes 1 s after the last status line and still logs, without waiting for the period,
    // and its line must be the last.
    filter_status_log_removal(&status, source, t0 + 901 * s);
    EXPECT_EQ(logged(text_log_removed), 1);
    EXPECT_NE(lines.back().find(filter_text_keys[text_log_removed]), std::string::npos);
}

} // namespace
