/*
 * Takes a snapshot of the process from /proc/self and glibc's malloc totals. process_resources_now
 * gathers the figures through the helpers, and process_maps_file searches the same mapping list
 * for one name. Nothing is cached, so each call reads the current state.
 */
#include "process_resources.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <dirent.h>
#include <malloc.h>

namespace
{
int count_entries(const char *dir)
{
    DIR *d = opendir(dir);
    if (!d)
        return -1;
    int n = 0;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            ++n;
    closedir(d);
    // With three files open, the listing shows four descriptors, since opendir holds one while
    // reading, and 3 is returned.
    return n - (std::strcmp(dir, "/proc/self/fd") == 0 ? 1 : 0); // the DIR's own fd
}

size_t status_kib(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t len = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, len, field) == 0)
            return std::stoul(line.substr(len + 1));
    return 0;
}

std::set<std::string> mapped_files()
{
    std::ifstream in("/proc/self/maps");
    std::set<std::string> files;
    std::string line;
    while (std::getline(in, line)) {
        // Anonymous mappings have no slash and are skipped. The path is the last column, and the
        // set merges a library's several segments into one entry.
        const size_t slash = line.find('/');
        if (slash != std::string::npos)
            files.insert(line.substr(slash));
    }
    return files;
}
} // namespace

process_resources process_resources_now()
{
    process_resources r{};
    // Free memory the allocator still holds in its arenas goes back first,
    // so that RSS shows what is in use rather than where threads once ran.
    malloc_trim(0);
    r.open_fds = count_entries("/proc/self/fd");
    r.threads = count_entries("/proc/self/task");
    r.resident_kib = status_kib("VmRSS:");
    const struct mallinfo2 m = mallinfo2();
    r.heap_in_use = m.uordblks + m.hblkhd; // small blocks in every arena, and mapped ones
    for (const std::string &f : mapped_files())
        if (f.find(".so") != std::string::npos)
            ++r.mapped_libraries;
    return r;
}

bool process_maps_file(const std::string &part)
{
    for (const std::string &f : mapped_files())
        if (f.find(part) != std::string::npos)
            return true;
    return false;
}

std::string process_resources_text(const process_resources &r)
{
    std::ostringstream s;
    s << "fds " << r.open_fds << ", threads " << r.threads << ", RSS " << r.resident_kib
      << " KiB, heap " << r.heap_in_use / 1024 << " KiB, libraries " << r.mapped_libraries;
    return s.str();
}
