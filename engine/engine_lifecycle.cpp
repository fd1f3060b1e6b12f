// Starting and stopping the engine.
#include <pthread.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "engine_unload.h"

// A start while a worker starts up or serves does nothing; a start after a
// stop replaces the stopped worker with a fresh one, without waiting for
// the stopped one to end (engine_unload.cpp).
int32_t beautify_start(void)
{
    engine_worker_start();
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
