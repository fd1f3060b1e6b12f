// Many host threads setting parameters while a worker-like thread keeps
// re-creating, replaying into and processing with the beautifier, using
// param_lock the way the worker does. Run under ThreadSanitizer: no race,
// and the double sees the handle used by one thread at a time.
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "face_sdk.h"
#include "param_test_support.h"

namespace
{

TEST_F(ParamStore, SetParamFromManyThreadsWhileTheWorkerReplaysAndProcesses)
{
    constexpr int setters = 4;
    constexpr int sets_each = 400;
    constexpr int rounds = 60;
    std::atomic<bool> go{false};

    std::thread worker([&] {
        while (!go.load())
            std::this_thread::yield();
        static uint8_t image[16 * 16 * 4];
        for (int r = 0; r < rounds; ++r) {
            recreate_beautifier();
            for (int f = 0; f < 3; ++f) {
                pthread_mutex_lock(&beautify_state.param_lock);
                st_mobile_beautify_process_buffer(beautify_state.beautifier_handle, image,
                                                  ST_PIXEL_FORMAT_RGBA, 16, 16, 64, ST_ROTATE_NONE,
                                                  &beautify_state.detection_result, image,
                                                  ST_PIXEL_FORMAT_RGBA, nullptr);
                pthread_mutex_unlock(&beautify_state.param_lock);
            }
        }
    });
    std::vector<std::thread> hosts;
    for (int t = 0; t < setters; ++t) {
        hosts.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < sets_each; ++i) {
                const char *name = param_name_table[(i * 3 + t) % param_name_count].name;
                beautify_set_param(name, static_cast<float>(t * 100000 + i));
                if (i % 5 == 0)
                    beautify_set_param("not a parameter", 1.0f);
            }
        });
    }
    go = true;
    for (std::thread &h : hosts)
        h.join();
    worker.join();

    EXPECT_EQ(recording_double::dropped(), 0u);
    EXPECT_EQ(recording_double::beautifier_overlaps(), 0u);
    EXPECT_EQ(recording_double::beautifier_misuses(), 0u);
    EXPECT_EQ(beautify_state.param_store.size(), static_cast<size_t>(param_name_count) + 1);

    // Calls reach the SDK in the order param_lock let them through, so the
    // last value the SDK saw for each id is the value the store holds.
    std::map<int32_t, float> last_seen;
    for (const recording_double::call &c :
         recording_double::calls_of(recording_double::op::beautify_setparam))
        last_seen[c.param] = c.value;
    ASSERT_EQ(last_seen.size(), static_cast<size_t>(param_name_count));
    for (const param_name_row &row : param_name_table)
        EXPECT_EQ(last_seen[row.id], beautify_state.param_store.at(row.name)) << row.name;
}

} // namespace
