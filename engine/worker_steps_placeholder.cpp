// Worker steps that do nothing: the start-up succeeds at once and every
// request is served without touching the image.
#include "worker.h"

bool worker_startup(void)
{
    return true;
}

void worker_serve_request(uint8_t *, uint32_t, uint32_t, uint32_t, int32_t, bool) {}

void worker_release(void) {}
