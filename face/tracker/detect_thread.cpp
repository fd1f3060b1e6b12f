#include "detect_thread.h"

#include <new>

#include "thread_priority.h"

namespace
{

// The frames wait for nothing of this thread's; when it must share a core
// with the thread that serves them (the host's video thread), that one
// goes first.
void yield_to_the_frames()
{
    thread_priority_lower(detect_thread_nice);
}

void detect_loop(detect_thread *d)
{
    yield_to_the_frames();
    std::unique_lock<std::mutex> hold(d->lock);
    for (;;) {
        d->cond.wait(hold, [d] { return d->quit || d->state == detect_state::queued; });
        if (d->quit)
            return;
        // The job belongs to this thread while it is queued: the frame side
        // neither reads nor writes it until it is done.
        hold.unlock();
        d->work(d->job);
        hold.lock();
        d->state = detect_state::done;
        d->cond.notify_all();
    }
}

} // namespace

detect_thread *detect_thread_start(void (*work)(void *job), void *job)
{
    detect_thread *d = new (std::nothrow) detect_thread;
    if (!d)
        return nullptr;
    d->work = work;
    d->job = job;
    try {
        d->thread = std::thread(detect_loop, d);
    } catch (...) { // no thread to be had
        delete d;
        return nullptr;
    }
    return d;
}

void detect_thread_stop(detect_thread *d)
{
    if (!d)
        return;
    {
        std::lock_guard<std::mutex> hold(d->lock);
        d->quit = true;
    }
    d->cond.notify_all();
    d->thread.join();
    delete d;
}

detect_state detect_thread_state(detect_thread *d, bool wait)
{
    std::unique_lock<std::mutex> hold(d->lock);
    if (wait)
        d->cond.wait(hold, [d] { return d->state != detect_state::queued; });
    return d->state;
}

void detect_thread_submit(detect_thread *d)
{
    {
        std::lock_guard<std::mutex> hold(d->lock);
        d->state = detect_state::queued;
    }
    d->cond.notify_all();
}

void detect_thread_release(detect_thread *d)
{
    std::lock_guard<std::mutex> hold(d->lock);
    d->state = detect_state::idle;
}
