// Watches the engine's threads at the locks they take: a test marks a
// thread, and that thread's next pthread_mutex_lock is announced before it
// is tried, and may be held there until the test lets it go. The test
// programs that use it are linked with --wrap=pthread_mutex_lock, so that
// every lock the engine takes passes through lock_probe.cpp.
#ifndef GLOWCAM_LOCK_PROBE_H
#define GLOWCAM_LOCK_PROBE_H

#include <functional>

#include <pthread.h>

namespace lock_probe
{
// The calling thread's next lock, of any mutex, after `skip` others, is
// announced; with `hold` the thread then waits, before trying it, until
// release().
void watch_next_lock(bool hold, int skip = 0);
// Returns once a watched thread has arrived at a lock since the last
// call, or once `done()` is true (checked whenever notify() is called).
// The mutex it arrived at, or null when done() ended the wait.
pthread_mutex_t *wait_for_arrival(const std::function<bool()> &done = nullptr);
// Wakes wait_for_arrival to check its done() again.
void notify();
// Lets a held thread go on to its lock.
void release();
} // namespace lock_probe

#endif
