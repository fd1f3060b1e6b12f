// One watch thread for the filter module's life. A start bumps the watch
// generation; the thread waits out the grace time for that generation,
// diagnoses without any lock held, and tells only if the generation is
// still the one it watched and the engine has still not served.
#include "startup_watch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <obs-module.h>
#include <util/base.h>

#include "engine_check.h"
#include "engine_link.h"
#include "filter_texts.h"
#include "library_pin.h"

// How long an engine may take from start to ready before the filter tells
// the user: the networks load and the GL context is made in this time.
static const std::chrono::seconds startup_grace(3);

namespace
{

struct watch_state {
    std::mutex lock;
    std::condition_variable cond;
    std::string status;          // lock
    uint64_t generation = 0;     // lock; one per start
    bool watching = false;       // lock; the engine is started
    bool quit = false;           // lock
    bool diagnosing = false;     // lock
    bool not_ready_told = false; // lock
    startup_watch_files files;   // lock
    std::thread thread;          // made and joined or left under lock
    std::atomic<bool> ready_seen{false};
    std::atomic<bool> refused_seen{false};
};

watch_state watch;

// A host that never unloads the module (a program with the filter linked
// in) still ends the thread before `watch` goes away.
struct watch_end {
    ~watch_end() { startup_watch_shutdown(); }
} at_exit;

bool watched_start_still_waits(uint64_t generation)
{
    return !watch.quit && watch.watching && watch.generation == generation &&
           !watch.ready_seen.load();
}

// The reason found, in the locale of this moment; "" when none was.
std::string diagnose(const startup_watch_files &files)
{
    engine_problem problem = engine_model_problem(files.model, files.data_dir);
    if (problem.kind == engine_problem_none)
        problem = engine_driver_problem(files.checker);
    const filter_text key = filter_text_of_problem(problem.kind);
    if (key == filter_text_count)
        return "";
    return filter_text_fill(obs_module_text(filter_text_keys[key]), problem.first, problem.second);
}

void watch_run()
{
    std::unique_lock<std::mutex> held(watch.lock);
    uint64_t watched = 0;
    for (;;) {
        watch.cond.wait(held, [&] { return watch.quit || watch.generation != watched; });
        if (watch.quit)
            return;
        watched = watch.generation;
        const auto until = std::chrono::steady_clock::now() + startup_grace;
        watch.cond.wait_until(held, until, [&] { return !watched_start_still_waits(watched); });
        if (!watched_start_still_waits(watched))
            continue;
        const startup_watch_files files = watch.files;
        watch.diagnosing = true;
        held.unlock();
        const std::string reason = diagnose(files);
        held.lock();
        watch.diagnosing = false;
        if (!watched_start_still_waits(watched))
            continue;
        // Without a reason, only refused frames show that something is wrong.
        if (reason.empty() && !watch.refused_seen.load())
            continue;
        const filter_text text =
            reason.empty() ? text_watch_not_ready_no_reason : text_watch_not_ready;
        watch.status = filter_text_fill(obs_module_text(filter_text_keys[text]),
                                        std::to_string(startup_grace.count()), reason);
        watch.not_ready_told = true;
        filter_tell(LOG_WARNING, watch.status);
    }
}

} // namespace

void startup_watch_begin(const startup_watch_files &files)
{
    {
        std::lock_guard<std::mutex> held(watch.lock);
        watch.status.clear();
        watch.files = files;
        watch.not_ready_told = false;
        watch.ready_seen.store(false);
        watch.refused_seen.store(false);
        watch.watching = true;
        ++watch.generation;
        // A thread left to its diagnosis at an unload ends by itself; a
        // later load of the module gets a thread of its own.
        if (!watch.thread.joinable() && !watch.diagnosing) {
            watch.quit = false;
            watch.thread = std::thread(watch_run);
        }
    }
    watch.cond.notify_all();
}

void startup_watch_end(void)
{
    {
        std::lock_guard<std::mutex> held(watch.lock);
        watch.watching = false;
    }
    watch.cond.notify_all();
}

void startup_watch_note_result(int32_t result)
{
    if (result != 0) {
        if (!watch.refused_seen.load(std::memory_order_relaxed))
            watch.refused_seen.store(true);
        return;
    }
    if (watch.ready_seen.load(std::memory_order_relaxed))
        return;
    // Once a start: the engine served its first frame.
    {
        std::lock_guard<std::mutex> held(watch.lock);
        watch.ready_seen.store(true);
        if (watch.not_ready_told) {
            watch.status.clear();
            filter_tell(LOG_INFO, obs_module_text(filter_text_keys[text_watch_ready_after_all]));
        }
    }
    watch.cond.notify_all();
}

std::string startup_watch_status(void)
{
    std::lock_guard<std::mutex> held(watch.lock);
    return watch.status;
}

void startup_watch_set_status(const std::string &text)
{
    std::lock_guard<std::mutex> held(watch.lock);
    watch.status = text;
}

void startup_watch_shutdown(void)
{
    std::unique_lock<std::mutex> held(watch.lock);
    watch.quit = true;
    watch.watching = false;
    if (!watch.thread.joinable())
        return;
    if (watch.diagnosing) {
        // The diagnosis ends within the checker's time limit and then finds
        // quit set; its code must stay mapped until then.
        library_pin();
        watch.thread.detach();
        return;
    }
    std::thread waiting = std::move(watch.thread);
    held.unlock();
    watch.cond.notify_all();
    waiting.join(); // it waits on the condition: it ends at once
}
