// The engine linked into this program with worker steps that do nothing:
// every frame is handed to the worker and back, and the worker leaves the
// pixels alone. It is started once, on first use, and runs until exit.
#ifndef GLOWCAM_BENCH_NOOP_ENGINE_H
#define GLOWCAM_BENCH_NOOP_ENGINE_H

// Starts the engine if needed and waits until it takes frames.
// false when it does not become ready within a few seconds.
bool noop_engine_ready(void);

#endif
