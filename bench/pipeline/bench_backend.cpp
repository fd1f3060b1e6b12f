// The open backend on its own: face tracking and beautification, called
// through the face SDK boundary exactly as the worker calls them.
#include "bench_registry.h"

void register_backend(bench_registry &) {}
