// The engine for the interface fuzzers: real libobs loads the built plugin
// folder (real worker, real backend) once per process, the engine is
// started and the call returns once it serves frames.
#ifndef GLOWCAM_FUZZ_ENGINE_HOST_H
#define GLOWCAM_FUZZ_ENGINE_HOST_H

#include "beautify_interface.h"
#include "fuzz_reader.h"

const struct beautify_interface *fuzz_engine_start(void);

#endif
