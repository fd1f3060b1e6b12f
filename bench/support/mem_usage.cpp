/*
 * Reads the process's memory figures from Linux's /proc text files, opened afresh on each call,
 * and resets the peak by writing to another.
 */
#include "mem_usage.h"

#include <cstdio>
#include <cstring>

namespace
{
uint64_t status_field_kib(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    uint64_t value = 0;
    size_t len = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        // The colon check rejects a longer field name that merely begins with this one.
        if (std::strncmp(line, field, len) == 0 && line[len] == ':') {
            unsigned long long v = 0;
            if (std::sscanf(line + len + 1, "%llu", &v) == 1)
                value = v;
            break;
        }
    }
    std::fclose(f);
    return value;
}
} // namespace

bool peak_rss_reset(void)
{
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    bool ok = std::fputs("5", f) >= 0;
    // Closed even after a failed write; buffered text may reach the kernel only here, so a refusal
    // can surface at close.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

uint64_t peak_rss_kib(void)
{
    return status_field_kib("VmHWM");
}

uint64_t current_rss_kib(void)
{
    return status_field_kib("VmRSS");
}
