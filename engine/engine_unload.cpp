// Unloading with a worker around. Two ways lead here:
//  - libobs calls obs_module_unload (engine_unload): the worker is stopped
//    and joined. libobs keeps the library mapped and may load the module
//    again, so obs_module_load puts the engine back to its load state;
//  - the process exits, or the host closes the library for the last time:
//    the worker is stopped and joined first, then the locks are destroyed.
// While a worker exists the library holds a reference to itself, so a host
// that closes it without a stop does not unmap code the worker runs; the
// stop and join then come at exit, outside the dynamic loader's lock,
// which the worker's own release (GLFW closing its libraries) needs.
#include "engine_unload.h"

#include <pthread.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "library_pin.h"

namespace
{

pthread_mutex_t unload_lock = PTHREAD_MUTEX_INITIALIZER;
bool worker_unjoined;    // unload_lock
void *library_reference; // unload_lock

// Stops the worker if nobody has joined it yet, and waits until it has
// ended, its release included. unload_lock held.
void finish_worker()
{
    if (!worker_unjoined)
        return;
    beautify_stop();
    pthread_join(beautify_state.worker_thread, nullptr);
    worker_unjoined = false;
}

// The values of a freshly loaded module. No worker runs and no host
// thread uses the engine any more.
void reset_engine_state()
{
    beautify_state_t &s = beautify_state;
    pthread_mutex_lock(&s.param_lock);
    s.param_store.clear();
    s.beautifier_handle = nullptr;
    pthread_mutex_unlock(&s.param_lock);
    pthread_mutex_lock(&s.frame_lock);
    pthread_mutex_lock(&s.request_lock);
    s.gl_window = nullptr;
    s.ready.store(false, std::memory_order_release);
    s.stop_requested = false;
    s.tracker_handle = nullptr;
    s.beautifier_area = 0;
    s.worker_thread = pthread_t();
    s.image = nullptr;
    s.width = 0;
    s.height = 0;
    s.stride = 0;
    s.pixel_format = 0;
    s.flip = false;
    s.pending = false;
    pthread_mutex_unlock(&s.request_lock);
    pthread_mutex_unlock(&s.frame_lock);
    beautify_allow_start();
}

// Stops and joins a worker at the library's end (exit, or the last close).
void unload_at_library_end()
{
    pthread_mutex_lock(&unload_lock);
    finish_worker();
    pthread_mutex_unlock(&unload_lock);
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
        unload_at_library_end();
        pthread_mutex_destroy(&beautify_state.frame_lock);
        pthread_mutex_destroy(&beautify_state.request_lock);
        pthread_cond_destroy(&beautify_state.request_cond);
        pthread_mutex_destroy(&beautify_state.param_lock);
    }
} library_end_guard;

} // namespace

void engine_unload_watch_worker(void)
{
    pthread_mutex_lock(&unload_lock);
    worker_unjoined = true;
    if (!library_reference)
        library_reference = library_pin();
    static worker_end at_library_end;
    (void)at_library_end;
    pthread_mutex_unlock(&unload_lock);
}

void engine_load(void)
{
    pthread_mutex_lock(&unload_lock);
    if (!worker_unjoined)
        reset_engine_state();
    pthread_mutex_unlock(&unload_lock);
}

void engine_unload(void)
{
    pthread_mutex_lock(&unload_lock);
    finish_worker();
    void *reference = library_reference;
    library_reference = nullptr;
    pthread_mutex_unlock(&unload_lock);
    // The host still holds its own reference while it calls this.
    library_unpin(reference);
}
