// End to end: the built module loaded by libobs, the real backend behind it.
#include "bench_registry.h"

void register_end_to_end(bench_registry &) {}
