// Reads a fuzz input front to back; running out yields zeros. Multi-byte
// values are taken high byte first.
#ifndef GLOWCAM_FUZZ_READER_H
#define GLOWCAM_FUZZ_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    uint32_t u16()
    {
        const uint32_t hi = byte();
        return hi << 8 | byte();
    }
    uint32_t u32()
    {
        const uint32_t hi = u16();
        return hi << 16 | u16();
    }
    // The next four bytes as the bits of a float.
    float f32()
    {
        const uint32_t b = u32();
        float v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }
};

#endif
