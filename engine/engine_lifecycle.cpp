// Starting and stopping the engine.
#include <atomic>

#include <pthread.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "engine_unload.h"
#include "worker.h"

// Set by the first start; later starts do nothing, so at most one worker
// ever runs per module load.
static std::atomic<bool> engine_started{false};

int32_t beautify_start(void)
{
    if (engine_started.exchange(true, std::memory_order_acq_rel))
        return 0;
    // frame_lock, request_lock and request_cond are initialised statically
    // with the default attributes' values (beautify_state.cpp).
    if (pthread_create(&beautify_state.worker_thread, nullptr, beautify_worker, nullptr) == 0)
        engine_unload_watch_worker();
    return 0;
}

void beautify_allow_start(void)
{
    engine_started.store(false, std::memory_order_release);
}

void beautify_stop(void)
{
    pthread_mutex_lock(&beautify_state.frame_lock);
    pthread_mutex_lock(&beautify_state.request_lock);
    beautify_state.stop_requested = true;
    pthread_cond_signal(&beautify_state.request_cond);
    pthread_mutex_unlock(&beautify_state.request_lock);
    pthread_mutex_unlock(&beautify_state.frame_lock);
}
