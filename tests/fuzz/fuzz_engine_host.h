// The engine for the interface fuzzers: real libobs loads the built plugin
// folder (real worker, real backend) once per process, the engine is
// started and the call returns once it serves frames.
#ifndef GLOWCAM_FUZZ_ENGINE_HOST_H
#define GLOWCAM_FUZZ_ENGINE_HOST_H

#include <cstddef>
#include <cstdint>

#include "beautify_interface.h"

const struct beautify_interface *fuzz_engine_start(void);

// Reads a fuzz input front to back; running out yields zeros.
struct fuzz_reader {
    const uint8_t *p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t byte()
    {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    uint32_t u16() { return static_cast<uint32_t>(byte()) << 8 | byte(); }
    uint32_t u32() { return u16() << 16 | u16(); }
};

#endif
