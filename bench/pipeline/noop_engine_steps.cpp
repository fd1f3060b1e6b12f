// The benchmark's worker steps: the start-up succeeds at once, and every
// request is served by the edit that noop_engine_set_edit installed, or
// left alone.
#include <atomic>

#include "noop_engine.h"
#include "worker.h"

static std::atomic<noop_engine_edit> current_edit{nullptr};

void noop_engine_set_edit(noop_engine_edit edit)
{
    current_edit.store(edit, std::memory_order_release);
}

bool worker_startup(void)
{
    return true;
}

void worker_serve_request(uint8_t *image, uint32_t width, uint32_t height, uint32_t stride, int32_t,
                          bool)
{
    if (noop_engine_edit edit = current_edit.load(std::memory_order_acquire))
        edit(image, width, height, stride);
}

void worker_release(void) {}
