// The worker thread and the seam through which it serves one request.
#ifndef GLOWCAM_WORKER_H
#define GLOWCAM_WORKER_H

#include <cstdint>

// The worker thread's routine (worker_life.cpp creates the thread): start-up,
// the serving loop, release.
extern "C" void *beautify_worker(void *unused);

// Start-up steps before the serving loop (model lookup, tracker, GL context).
// false: start-up failed, ready is never set.
bool worker_startup(void);

// Serves the pending request with the slot's fields, request_lock held.
// May change the bytes at image, in the layout the fields describe.
void worker_serve_request(uint8_t *image, uint32_t width, uint32_t height, uint32_t stride,
                          int32_t pixel_format, bool flip);

// Releases what the start-up and the serving made; runs after a failed start-up too.
void worker_release(void);

#endif
