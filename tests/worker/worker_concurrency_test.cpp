// Host threads setting parameters while others hand frames of growing size
// to the real worker, so that it keeps re-creating, replaying into and
// processing with the beautifier. Under ThreadSanitizer: no race, and the
// double never sees a beautifier used by two threads at once.
#include <map>
#include <thread>
#include <vector>

#include "param_store.h"
#include "worker_test_support.h"

namespace
{

TEST_F(Worker, SetParamFromManyThreadsWhileTheWorkerReplaysAndProcesses)
{
    constexpr int submitters = 2;
    constexpr int frames_each = 60;
    constexpr int setters = 3;
    constexpr int sets_each = 300;
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();

    std::vector<std::thread> threads;
    for (int t = 0; t < submitters; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < frames_each; ++i) {
                // Mostly growing, so the beautifier is made anew again and again.
                uint32_t side = 8 + static_cast<uint32_t>(i) + (i % 3 == 0 ? 0 : t);
                rgba_frame f(side, side);
                f.submit(i % 2 == 0);
            }
        });
    for (int t = 0; t < setters; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < sets_each; ++i) {
                beautify_set_param(param_name_table[(i * 5 + t) % param_name_count].name,
                                   static_cast<float>(t * 1000 + i));
                if (i % 7 == 0)
                    beautify_set_param("BEAUTIFY_OTHER", 1.0f);
            }
        });
    for (std::thread &t : threads)
        t.join();

    pthread_mutex_lock(&beautify_state.param_lock);
    std::map<std::string, float> store = beautify_state.param_store;
    pthread_mutex_unlock(&beautify_state.param_lock);

    EXPECT_EQ(recording_double::dropped(), 0u);
    EXPECT_EQ(recording_double::beautifier_overlaps(), 0u);
    EXPECT_EQ(recording_double::beautifier_misuses(), 0u);
    EXPECT_GT(recording_double::count(recording_double::op::beautify_create), 10u);
    EXPECT_EQ(recording_double::count(recording_double::op::beautify_process),
              static_cast<size_t>(submitters * frames_each));
    // The SDK saw values in the order param_lock let them through: the last
    // value it got for each id is what the store holds.
    std::map<int32_t, float> last_seen;
    for (const recording_double::call &c :
         recording_double::calls_of(recording_double::op::beautify_setparam))
        last_seen[c.param] = c.value;
    ASSERT_EQ(store.size(), static_cast<size_t>(param_name_count) + 1);
    ASSERT_EQ(last_seen.size(), static_cast<size_t>(param_name_count));
    for (const param_name_row &row : param_name_table)
        EXPECT_EQ(last_seen[row.id], store.at(row.name)) << row.name;
}

} // namespace
