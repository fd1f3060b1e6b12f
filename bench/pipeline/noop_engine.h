// The engine linked into this program with worker steps that do nothing
// unless a benchmark gives them an edit: every frame is handed to the
// worker and back. It is started once, on first use, and runs until exit.
#ifndef GLOWCAM_BENCH_NOOP_ENGINE_H
#define GLOWCAM_BENCH_NOOP_ENGINE_H

#include <cstdint>

// What the worker does to the luma of each request's image (4:2:0 blocks
// of converted frames included); null: nothing.
using noop_engine_edit = void (*)(uint8_t *image, uint32_t width, uint32_t height, uint32_t stride);
void noop_engine_set_edit(noop_engine_edit edit);

// Starts the engine if needed and waits until it takes frames.
// false when it does not become ready within a few seconds.
bool noop_engine_ready(void);

#endif
