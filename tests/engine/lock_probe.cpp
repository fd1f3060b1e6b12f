// The lock seam behind lock_probe.h. The thread-local mark is cleared
// before anything else, so the probe's own locking passes straight through.
#include "lock_probe.h"

#include <condition_variable>
#include <deque>
#include <mutex>

extern "C" int __real_pthread_mutex_lock(pthread_mutex_t *mutex);
extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t *mutex);

namespace
{
// All three marks are thread-local, so a test arms only the thread that calls watch_next_lock, and
// the wrapper reads and changes them without a lock.
thread_local bool watched_next;
thread_local int locks_to_skip;
thread_local bool hold_next;

std::mutex probe_lock;
std::condition_variable probe_cond;
std::deque<pthread_mutex_t *> arrivals; // probe_lock
// A count and not a flag: a release() that comes before the thread has begun to wait is kept, and
// each release lets one held thread go.
int releases;                           // probe_lock
} // namespace

extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t *mutex)
{
    // With a skip of 2 the count goes 2, 1, 0 over two locks that pass unannounced, and the third
    // lock is the one announced.
    if (watched_next && locks_to_skip > 0) {
        --locks_to_skip;
    } else if (watched_next) {
        watched_next = false;
        const bool hold = hold_next;
        std::unique_lock<std::mutex> guard(probe_lock);
        arrivals.push_back(mutex);
        probe_cond.notify_all();
        if (hold) {
            // Waiting gives up probe_lock, so the test can take the arrival and call release()
            // meanwhile.
            probe_cond.wait(guard, [] { return releases > 0; });
            --releases;
        }
    }
    return __real_pthread_mutex_lock(mutex);
}

namespace lock_probe
{
void watch_next_lock(bool hold, int skip)
{
    hold_next = hold;
    locks_to_skip = skip;
    watched_next = true;
}

pthread_mutex_t *wait_for_arrival(const std::function<bool()> &done)
{
    std::unique_lock<std::mutex> guard(probe_lock);
    // done() runs with probe_lock held, so it must not call back into notify(), release() or
    // wait_for_arrival().
    probe_cond.wait(guard, [&] { return !arrivals.empty() || (done && done()); });
    if (arrivals.empty())
        return nullptr;
    // An arrival is handed out, oldest first, even when done() is true as well.
    pthread_mutex_t *mutex = arrivals.front();
    arrivals.pop_front();
    return mutex;
}

void notify()
{
    std::lock_guard<std::mutex> guard(probe_lock);
    probe_cond.notify_all();
}

void release()
{
    std::lock_guard<std::mutex> guard(probe_lock);
    ++releases;
    probe_cond.notify_all();
}
} // namespace lock_probe
