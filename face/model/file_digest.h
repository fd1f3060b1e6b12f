// The digest the face model file gives for each file it names: 64-bit
// FNV-1a taken over the file's 8-byte little-endian words (a last partial
// word padded with zero bytes), then over its length, written as 16
// lower-case hex digits.
#ifndef GLOWCAM_FILE_DIGEST_H
#define GLOWCAM_FILE_DIGEST_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

struct file_digest_state {
    uint64_t h = 14695981039346656037ull;
    uint64_t length = 0;
};

// Adds `n` bytes; every call but the last must pass a multiple of 8.
inline void file_digest_add(file_digest_state *d, const unsigned char *p, size_t n)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are read in place");
    size_t i = 0;
    uint64_t h = d->h;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 1099511628211ull;
    }
    if (i < n) {
        uint64_t w = 0;
        std::memcpy(&w, p + i, n - i);
        h = (h ^ w) * 1099511628211ull;
    }
    d->h = h;
    d->length += n;
}

inline std::string file_digest_hex(file_digest_state d)
{
    d.h = (d.h ^ d.length) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(d.h));
    return text;
}

// False when the file cannot be read to its end.
inline bool file_digest(const std::string &path, std::string *hex)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    file_digest_state d;
    static_assert((1 << 16) % 8 == 0, "whole words per block");
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        file_digest_add(&d, buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    *hex = file_digest_hex(d);
    return ok;
}

#endif
