// POSIX side: one anonymous mapping of the data pages between two pages
// that mprotect makes inaccessible.
#ifndef _WIN32

#include "guard_pages.h"

#include <sys/mman.h>
#include <unistd.h>

bool guarded_buffer_alloc(size_t size, guarded_buffer *buffer)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t data_pages = (size + page - 1) / page;
    const size_t mapping_size = (data_pages + 2) * page;
    void *mapping =
        mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return false;
    uint8_t *base = static_cast<uint8_t *>(mapping);
    uint8_t *tail = base + (data_pages + 1) * page;
    if (mprotect(base, page, PROT_NONE) != 0 || mprotect(tail, page, PROT_NONE) != 0) {
        munmap(mapping, mapping_size);
        return false;
    }
    *buffer = {tail - size, size, mapping, mapping_size};
    return true;
}

bool inaccessible_buffer_alloc(size_t size, guarded_buffer *buffer)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t mapping_size = ((size + page - 1) / page) * page;
    void *mapping = mmap(nullptr, mapping_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return false;
    *buffer = {static_cast<uint8_t *>(mapping), mapping_size, mapping, mapping_size};
    return true;
}

void guarded_buffer_free(guarded_buffer *buffer)
{
    if (buffer->mapping)
        munmap(buffer->mapping, buffer->mapping_size);
    *buffer = {};
}

#endif
