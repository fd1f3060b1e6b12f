// The worker thread: start-up, then serving one request at a time until a
// stop is requested, then release.
#include "worker.h"

#include <pthread.h>

#include "beautify_state.h"

static void serve_pending_request(void)
{
    beautify_state_record &s = beautify_state;
    try {
        worker_serve_request(s.image, s.width, s.height, s.stride, s.pixel_format, s.flip);
    } catch (...) {
        // A request counts as served whatever happened while serving it.
    }
}

static void serve_until_stopped(void)
{
    beautify_state_record &s = beautify_state;
    pthread_mutex_lock(&s.request_lock);
    // Taken before ready is set, so no submitter fills the slot before
    // this thread waits for it.
    s.ready.store(true, std::memory_order_release);
    for (;;) {
        while (!s.pending && !s.stop_requested)
            pthread_cond_wait(&s.request_cond, &s.request_lock);
        if (s.stop_requested)
            break;
        serve_pending_request();
        s.pending = false;
        pthread_cond_signal(&s.request_cond);
    }
    pthread_cond_broadcast(&s.request_cond);
    pthread_mutex_unlock(&s.request_lock);
}

static bool run_startup(void)
{
    try {
        return worker_startup();
    } catch (...) {
        return false;
    }
}

static void run_release(void)
{
    try {
        worker_release();
    } catch (...) {
    }
}

extern "C" void *beautify_worker(void *)
{
    if (run_startup())
        serve_until_stopped();
    run_release();
    return nullptr;
}
