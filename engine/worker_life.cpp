// The worker's life. One record, under life_lock, says whether a worker
// thread exists and whether it has ended; beautify_start, the module's load
// and unload and the library's end all go through it, so a start that races
// with a load or an unload never makes a second worker, and every worker is
// joined exactly once, never with a lock held. Nobody that calls in from
// the host waits for a worker's start-up here, except an unload, within
// its limit.
//
// Ways a worker ends:
//  - a stop, then a later start: the start returns at once. If the stopped
//    worker has ended, the start creates a fresh one; if it has not (still
//    in its start-up, or releasing), the start only marks a fresh worker as
//    wanted (restart_wanted), and the stopped worker creates it at its own
//    end. Either way the fresh worker joins the one before it first, so no
//    two workers ever run their steps at once;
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
// are cleared only once the old worker has left its steps (it may still be
// on its way out of its thread), and only while both frame_lock and
// request_lock are held: no submitter is inside a hand-over then. A
// submitter that passed the lock-free check before the clear finds, once
// it holds request_lock, ready clear and refuses the frame (process_frame
// checks ready again under the lock), instead of handing a request to a
// worker that is not serving. ready is set only under request_lock, so the
// check under that lock is exact.
//
// Lock order: life_lock, then host_lock, then the engine's own locks.
#include "worker_life.h"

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
    running, // created, not yet at the end of its steps
    ended,   // past its steps: its thread is about to return
};

pthread_mutex_t life_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t life_cond = PTHREAD_COND_INITIALIZER; // a worker reached its end
worker_phase phase = worker_phase::none;             // life_lock
// The worker a fresh one joins before its start-up; life_lock.
pthread_t predecessor;
bool predecessor_to_join;
// A joined worker left ready and stop_requested as they were; life_lock.
bool flags_left_behind;
void *library_reference; // life_lock
// Unloads between their stop and their return; life_lock. Meanwhile no
// fresh worker is made.
int unloads_in_progress;

// The worker's calls into the host run under host_lock.
pthread_mutex_t host_lock = PTHREAD_MUTEX_INITIALIZER;
// An unload returned while a worker still ran: the host's module state may
// be gone; host_lock.
bool host_unloaded;

void *run_worker(void *);

bool stop_was_requested()
{
    pthread_mutex_lock(&beautify_state.request_lock);
    const bool stopped = beautify_state.stop_requested;
    pthread_mutex_unlock(&beautify_state.request_lock);
    return stopped;
}

bool restart_is_wanted()
{
    pthread_mutex_lock(&beautify_state.request_lock);
    const bool wanted = beautify_state.restart_wanted;
    pthread_mutex_unlock(&beautify_state.request_lock);
    return wanted;
}

bool host_is_unloaded()
{
    pthread_mutex_lock(&host_lock);
    const bool unloaded = host_unloaded;
    pthread_mutex_unlock(&host_lock);
    return unloaded;
}

// The flags as a freshly loaded module has them. No worker is in its steps;
// see the file's comment for why both locks are taken.
void clear_engine_flags()
{
    beautify_state_record &s = beautify_state;
    pthread_mutex_lock(&s.frame_lock);
    pthread_mutex_lock(&s.request_lock);
    s.ready.store(false, std::memory_order_release);
    s.stop_requested = false;
    s.restart_wanted = false;
    pthread_mutex_unlock(&s.request_lock);
    pthread_mutex_unlock(&s.frame_lock);
    flags_left_behind = false;
}

// A worker thread past its steps that is no longer the engine's, to be
// joined once life_lock is released.
struct thread_to_join {
    bool present = false;
    pthread_t thread{};
    void join()
    {
        if (present)
            pthread_join(thread, nullptr);
        present = false;
    }
};

// life_lock held, the worker at its end.
thread_to_join take_ended_worker()
{
    thread_to_join ended;
    ended.present = true;
    ended.thread = beautify_state.worker_thread;
    phase = worker_phase::none;
    flags_left_behind = true;
    return ended;
}

// life_lock held, no worker in its steps: a fresh worker, which first joins
// an ended one if there is one. False when no thread could be made.
bool spawn_worker()
{
    const bool follows = phase == worker_phase::ended;
    pthread_t fresh;
    if (pthread_create(&fresh, nullptr, run_worker, nullptr) != 0)
        return false;
    if (follows) {
        predecessor = beautify_state.worker_thread;
        predecessor_to_join = true;
    }
    beautify_state.worker_thread = fresh;
    phase = worker_phase::running;
    return true;
}

// The end of a worker's steps: the fresh worker that a start asked for
// meanwhile follows it, unless an unload is under way or has given up on
// this one. life_lock held.
void worker_reached_its_end()
{
    phase = worker_phase::ended;
    if (unloads_in_progress == 0 && !host_is_unloaded() && restart_is_wanted()) {
        clear_engine_flags();
        if (spawn_worker())
            return;
    }
    pthread_cond_broadcast(&life_cond);
}

// An unload wants no worker: a fresh one asked for while an earlier unload
// had given up on the old one is no longer wanted either.
void forget_wanted_restart()
{
    beautify_state_record &s = beautify_state;
    pthread_mutex_lock(&s.frame_lock);
    pthread_mutex_lock(&s.request_lock);
    s.restart_wanted = false;
    pthread_mutex_unlock(&s.request_lock);
    pthread_mutex_unlock(&s.frame_lock);
}

void *run_worker(void *)
{
    pthread_mutex_lock(&life_lock);
    const bool follows = predecessor_to_join;
    const pthread_t before = predecessor;
    predecessor_to_join = false;
    pthread_mutex_unlock(&life_lock);
    if (follows)
        pthread_join(before, nullptr); // past its steps: it returns at once

    beautify_worker(nullptr);
    pthread_mutex_lock(&life_lock);
    worker_reached_its_end();
    pthread_mutex_unlock(&life_lock);
    return nullptr;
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
// worker is left running; the ended one goes to *ended. life_lock held
// (the waits release it).
bool finish_worker(uint32_t limit_ms, thread_to_join *ended)
{
    if (phase == worker_phase::running) {
        ++unloads_in_progress;
        beautify_stop(); // a fresh worker wanted meanwhile is wanted no more
        const timespec deadline = deadline_after(limit_ms);
        while (phase == worker_phase::running)
            if (pthread_cond_timedwait(&life_cond, &life_lock, &deadline) != 0 &&
                phase == worker_phase::running)
                break;
        --unloads_in_progress;
    }
    if (phase == worker_phase::ended)
        *ended = take_ended_worker();
    if (phase == worker_phase::none)
        forget_wanted_restart();
    return phase == worker_phase::none;
}

// Stops and joins a worker at the library's end (exit, or the last close).
// False when a worker is still running.
bool unload_at_library_end()
{
    thread_to_join ended;
    pthread_mutex_lock(&life_lock);
    const bool finished = finish_worker(engine_unload_join_limit_ms, &ended);
    pthread_mutex_unlock(&life_lock);
    ended.join();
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

// life_lock held, no worker in its steps.
void create_worker()
{
    clear_engine_flags();
    if (!spawn_worker())
        return; // no worker: the engine stays not ready, as if starting for good
    if (!library_reference)
        library_reference = library_pin();
    static worker_end at_library_end;
    (void)at_library_end;
}

// life_lock held, a worker in its steps: a fresh one follows it if a stop
// has come since it was made. frame_lock is taken only once a stop is
// seen, when no frame can be in progress.
void want_fresh_worker()
{
    if (!stop_was_requested())
        return; // starting up, serving, or failed without a stop: it stays
    beautify_state_record &s = beautify_state;
    pthread_mutex_lock(&s.frame_lock);
    pthread_mutex_lock(&s.request_lock);
    if (s.stop_requested)
        s.restart_wanted = true;
    pthread_mutex_unlock(&s.request_lock);
    pthread_mutex_unlock(&s.frame_lock);
}

} // namespace

// A start while a worker starts up or serves does nothing; a start after a
// stop replaces the stopped worker with a fresh one, without waiting for
// the stopped one to end. No worker, or one that a stop has ended: the
// engine's flags are cleared (the parameter store stays) and a fresh worker
// is created, which joins the ended one before its start-up. A worker that
// a stop is ending but that has not ended yet (still in its start-up, or
// releasing): a fresh worker is wanted, and the stopped one creates it once
// it has ended; frames are refused meanwhile. A worker with no stop
// requested (starting up, serving, or after a failed start-up): nothing
// happens. While an unload is in progress a start does nothing: the module
// is going away.
int32_t beautify_start(void)
{
    pthread_mutex_lock(&life_lock);
    if (unloads_in_progress == 0) {
        if (phase == worker_phase::running)
            want_fresh_worker();
        else if (phase == worker_phase::none || stop_was_requested())
            create_worker();
        // else: ended after a failed start-up, with no stop since
    }
    pthread_mutex_unlock(&life_lock);
    return 0;
}

// frame_lock first: a submitter holds it from its stop check until its
// request has been served, so a stop never cuts into a frame. A fresh
// worker that an earlier start asked for is no longer wanted.
void beautify_stop(void)
{
    pthread_mutex_lock(&beautify_state.frame_lock);
    pthread_mutex_lock(&beautify_state.request_lock);
    beautify_state.stop_requested = true;
    beautify_state.restart_wanted = false;
    pthread_cond_signal(&beautify_state.request_cond);
    pthread_mutex_unlock(&beautify_state.request_lock);
    pthread_mutex_unlock(&beautify_state.frame_lock);
}

void engine_load(void)
{
    thread_to_join ended;
    pthread_mutex_lock(&life_lock);
    pthread_mutex_lock(&host_lock);
    host_unloaded = false;
    pthread_mutex_unlock(&host_lock);
    if (phase != worker_phase::running && restart_is_wanted()) {
        create_worker(); // wanted while an unload had given up on the old one
    } else {
        if (phase == worker_phase::ended)
            ended = take_ended_worker(); // one an unload gave up on, that has ended since
        if (phase == worker_phase::none && flags_left_behind)
            clear_engine_flags();
    }
    pthread_mutex_unlock(&life_lock);
    ended.join();
}

bool engine_unload_within(uint32_t limit_ms)
{
    thread_to_join ended;
    pthread_mutex_lock(&life_lock);
    const bool finished = finish_worker(limit_ms, &ended);
    void *reference = library_reference;
    // A worker that did not end keeps this reference for good: its code
    // must stay mapped whatever the host closes.
    if (finished) {
        library_reference = nullptr;
    } else {
        pthread_mutex_lock(&host_lock); // not in the middle of a host call
        host_unloaded = true;
        pthread_mutex_unlock(&host_lock);
    }
    pthread_mutex_unlock(&life_lock);
    ended.join();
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
    pthread_mutex_lock(&host_lock);
    return !host_unloaded;
}

void engine_host_leave(void)
{
    pthread_mutex_unlock(&host_lock);
}
