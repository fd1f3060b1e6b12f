#include "process_resources.h"

#include <sstream>

#include "system_block.h"
#include "test_platform.h"

process_resources process_resources_now()
{
    process_resources r{};
    // Free memory the allocator still holds in its arenas goes back first,
    // so that RSS shows what is in use rather than where threads once ran.
    system_heap_give_back();
    r.open_fds = test_open_handle_count();
    r.threads = test_thread_count();
    r.resident_kib = test_resident_kib();
    r.heap_in_use = test_heap_now().in_use;
    for (const std::string &f : test_mapped_files())
        if (f.find(".so") != std::string::npos)
            ++r.mapped_libraries;
    return r;
}

bool process_maps_file(const std::string &part)
{
    for (const std::string &f : test_mapped_files())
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
