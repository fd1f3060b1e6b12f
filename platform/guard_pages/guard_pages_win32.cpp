// Windows side: one reservation of the data pages between two pages that
// VirtualProtect makes inaccessible.
#ifdef _WIN32

#include "guard_pages.h"

#include <windows.h>

bool guarded_buffer_alloc(size_t size, guarded_buffer *buffer)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    const size_t data_pages = (size + page - 1) / page;
    const size_t mapping_size = (data_pages + 2) * page;
    void *mapping = VirtualAlloc(nullptr, mapping_size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!mapping)
        return false;
    uint8_t *base = static_cast<uint8_t *>(mapping);
    uint8_t *tail = base + (data_pages + 1) * page;
    DWORD previous;
    if (!VirtualProtect(base, page, PAGE_NOACCESS, &previous) ||
        !VirtualProtect(tail, page, PAGE_NOACCESS, &previous)) {
        VirtualFree(mapping, 0, MEM_RELEASE);
        return false;
    }
    *buffer = {tail - size, size, mapping, mapping_size};
    return true;
}

bool inaccessible_buffer_alloc(size_t size, guarded_buffer *buffer)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    const size_t mapping_size = ((size + page - 1) / page) * page;
    void *mapping = VirtualAlloc(nullptr, mapping_size, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    if (!mapping)
        return false;
    *buffer = {static_cast<uint8_t *>(mapping), mapping_size, mapping, mapping_size};
    return true;
}

void guarded_buffer_free(guarded_buffer *buffer)
{
    if (buffer->mapping)
        VirtualFree(buffer->mapping, 0, MEM_RELEASE);
    *buffer = {};
}

#endif
