// The tracker's one detection thread. A whole-frame detection takes many
// times longer than following known faces, so the frame side hands it a
// small copy of a recent frame and goes on; the thread runs the detection
// and the frame side merges its outcome when it is ready. One job at a
// time: the job slot passes between the two sides through `state`.
#ifndef GLOWCAM_DETECT_THREAD_H
#define GLOWCAM_DETECT_THREAD_H

#include <condition_variable>
#include <mutex>
#include <thread>

// The thread's scheduling niceness: below the frames' thread (0).
constexpr int detect_thread_nice = 10;

enum class detect_state {
    idle,   // the frame side may fill the job
    queued, // the thread owns the job
    done,   // the frame side may read the outcome, then hand the slot back
};

struct detect_thread {
    std::mutex lock;
    std::condition_variable cond;
    detect_state state = detect_state::idle;
    bool quit = false;
    void (*work)(void *job) = nullptr;
    void *job = nullptr;
    std::thread thread;
};

// Starts the thread, which calls `work(job)` for every submitted job; null
// when the thread cannot be made.
detect_thread *detect_thread_start(void (*work)(void *job), void *job);
// Lets a running job finish, ends the thread and frees it.
void detect_thread_stop(detect_thread *d);

// The frame side's calls; `detect_thread_state` also waits while a job is
// queued when `wait` is set.
detect_state detect_thread_state(detect_thread *d, bool wait);
// idle -> queued: the job has been filled.
void detect_thread_submit(detect_thread *d);
// done -> idle: the outcome has been read.
void detect_thread_release(detect_thread *d);

#endif
