// The worker's life. One record, under life_lock, says whether a worker
// thread exists and whether it has ended; beautify_start, the module's load
// and unload and the library's end all go through it, so a start that races
// with a load or an unload never makes a second worker, and every worker is
// joined exactly once.
//
// Ways a worker ends:
//  - a stop, then a later start: the start joins it and makes a fresh one;
//  - obs_module_unload (engine_unload): it is stopped and joined, within a
//    limit. libobs keeps the library mapped and may load the module again,
//    and obs_module_load then clears the flags the stopped engine left;
//  - the process exits, or the host closes the library for the last time:
//    it is stopped and joined first, then the locks are destroyed.
// While a worker exists the library holds a reference to itself, so a host
// that closes it without a stop does not unmap code the worker runs; the
// stop and join then come at exit, outside the dynamic loader's lock,
// which the worker's own release (GLFW closing its libraries) needs.
//
// Clearing `ready`. Submitters read it without a lock, so a submitter may
// have seen it set just before a restart or a load clears it. The flags
// are cleared only after the old worker has been joined, and only while
// both frame_lock and request_lock are held: no submitter is inside a
// hand-over then. A submitter that passed the lock-free check before the
// clear finds, once it holds request_lock, ready clear and refuses the
// frame (process_frame checks ready again under the lock), instead of
// handing a request to a worker that is not serving. ready is set only
// under request_lock, so the check under that lock is exact.
#include "engine_unload.h"

#include <ctime>

#include <pthread.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "library_pin.h"
#include "worker.h"

namespace
{

enum class worker_phase {
    none,    // no worker thread to join
    running, // created, not yet at its end
    ended,   // at its end: pthread_join returns at once
};

pthread_mutex_t life_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t life_cond = PTHREAD_COND_INITIALIZER; // a worker reached its end
worker_phase phase = worker_phase::none;             // life_lock
// A joined worker left ready and stop_requested as they were; life_lock.
bool flags_left_behind;
void *library_reference; // life_lock
// An unload returned while a worker still ran: the host's module state may
// be gone; life_lock.
bool host_unloaded;

extern "C" void *run_worker(void *)
{
    beautify_worker(nullptr);
    pthread_mutex_lock(&life_lock);
    phase = worker_phase::ended;
    pthread_cond_broadcast(&life_cond);
    pthread_mutex_unlock(&life_lock);
    return nullptr;
}

bool stop_was_requested()
{
    pthread_mutex_lock(&beautify_state.request_lock);
    const bool stopped = beautify_state.stop_requested;
    pthread_mutex_unlock(&beautify_state.request_lock);
    return stopped;
}

// The flags as a freshly loaded module has them. No worker exists; see the
// file's comment for why both locks are taken.
void clear_engine_flags()
{
    beautify_state_record &s = beautify_state;
    pthread_mutex_lock(&s.frame_lock);
    pthread_mutex_lock(&s.request_lock);
    s.ready.store(false, std::memory_order_release);
    s.stop_requested = false;
    pthread_mutex_unlock(&s.request_lock);
    pthread_mutex_unlock(&s.frame_lock);
    flags_left_behind = false;
}

// life_lock held, the worker at its end.
void join_ended_worker()
{
    pthread_join(beautify_state.worker_thread, nullptr);
    phase = worker_phase::none;
    flags_left_behind = true;
}

timespec deadline_after(uint32_t limit_ms)
{
    timespec at = {};
    clock_gettime(CLOCK_REALTIME, &at);
    at.tv_sec += time_t(limit_ms / 1000);
    at.tv_nsec += long(limit_ms % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}

// Stops a worker and waits for its end, at most limit_ms. True when no
// worker is left running. life_lock held (the waits release it).
bool finish_worker(uint32_t limit_ms)
{
    if (phase == worker_phase::running) {
        beautify_stop();
        const timespec deadline = deadline_after(limit_ms);
        while (phase == worker_phase::running)
            if (pthread_cond_timedwait(&life_cond, &life_lock, &deadline) != 0 &&
                phase == worker_phase::running)
                return false;
    }
    if (phase == worker_phase::ended)
        join_ended_worker();
    return true;
}

// Stops and joins a worker at the library's end (exit, or the last close).
// False when a worker is still running.
bool unload_at_library_end()
{
    pthread_mutex_lock(&life_lock);
    const bool finished = finish_worker(engine_unload_join_limit_ms);
    pthread_mutex_unlock(&life_lock);
    return finished;
}

// Made when the first worker starts, that is after the state record was
// constructed: it is therefore destroyed before the record is, at exit and
// when the library is closed for the last time, and the worker never sees
// a store that is gone. (A function-local static rather than atexit: its
// destruction stays tied to this library, under every sanitizer too.)
struct worker_end {
    ~worker_end() { unload_at_library_end(); }
};

struct library_end {
    ~library_end()
    {
        // A worker that never ended may still use the locks: they stay.
        if (!unload_at_library_end())
            return;
        pthread_mutex_destroy(&beautify_state.frame_lock);
        pthread_mutex_destroy(&beautify_state.request_lock);
        pthread_cond_destroy(&beautify_state.request_cond);
        pthread_mutex_destroy(&beautify_state.param_lock);
    }
} library_end_guard;

// life_lock held, no worker.
void create_worker()
{
    clear_engine_flags();
    if (pthread_create(&beautify_state.worker_thread, nullptr, run_worker, nullptr) != 0)
        return; // no worker: the engine stays not ready, as if starting for good
    phase = worker_phase::running;
    if (!library_reference)
        library_reference = library_pin();
    static worker_end at_library_end;
    (void)at_library_end;
}

} // namespace

void engine_worker_start(void)
{
    pthread_mutex_lock(&life_lock);
    while (phase != worker_phase::none) {
        // A worker that starts up, serves, or whose start-up failed, with
        // no stop since: it stays, and this start changes nothing.
        if (!stop_was_requested()) {
            pthread_mutex_unlock(&life_lock);
            return;
        }
        if (phase == worker_phase::ended)
            join_ended_worker();
        else // on its way out, or still in the start-up it finishes first
            pthread_cond_wait(&life_cond, &life_lock);
    }
    create_worker();
    pthread_mutex_unlock(&life_lock);
}

void engine_load(void)
{
    pthread_mutex_lock(&life_lock);
    if (phase == worker_phase::ended)
        join_ended_worker(); // one an unload gave up on, that has ended since
    if (phase == worker_phase::none && flags_left_behind)
        clear_engine_flags();
    host_unloaded = false;
    pthread_mutex_unlock(&life_lock);
}

bool engine_unload_within(uint32_t limit_ms)
{
    pthread_mutex_lock(&life_lock);
    const bool finished = finish_worker(limit_ms);
    void *reference = library_reference;
    // A worker that did not end keeps this reference for good: its code
    // must stay mapped whatever the host closes.
    if (finished)
        library_reference = nullptr;
    else
        host_unloaded = true;
    pthread_mutex_unlock(&life_lock);
    // The host still holds its own reference while it calls this.
    if (finished)
        library_unpin(reference);
    return finished;
}

void engine_unload(void)
{
    engine_unload_within(engine_unload_join_limit_ms);
}

bool engine_host_enter(void)
{
    pthread_mutex_lock(&life_lock);
    return !host_unloaded;
}

void engine_host_leave(void)
{
    pthread_mutex_unlock(&life_lock);
}
