// The digest the face model file gives for each file it names: 64-bit
// FNV-1a over every byte, written as 16 lower-case hex digits.
#ifndef GLOWCAM_FILE_DIGEST_H
#define GLOWCAM_FILE_DIGEST_H

#include <cstdint>
#include <cstdio>
#include <string>

// False when the file cannot be read to its end.
inline bool file_digest(const std::string &path, std::string *hex)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint64_t h = 14695981039346656037ull;
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        for (size_t i = 0; i < n; ++i)
            h = (h ^ buf[i]) * 1099511628211ull;
    const bool ok = !std::ferror(f);
    std::fclose(f);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    *hex = text;
    return ok;
}

#endif
