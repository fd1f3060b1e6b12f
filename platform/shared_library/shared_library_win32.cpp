// Windows side: LoadLibrary and GetProcAddress.
#ifdef _WIN32

#include "shared_library.h"

#include <windows.h>

namespace
{
// Points only at string literals, so shared_library_error can hand it out with nothing to copy or
// free.
const char *last_error = "";

// Passes `result` through unchanged: null stores `failure` as the reason, anything else clears the
// earlier one.
void *remember(void *result, const char *failure)
{
    last_error = result ? "" : failure;
    return result;
}
} // namespace

void *shared_library_open(const char *path)
{
    return remember(reinterpret_cast<void *>(LoadLibraryA(path)), "the library cannot be loaded");
}

void *shared_library_if_loaded(const char *path)
{
    HMODULE library = nullptr;
    // With flags 0 a match gains a reference, which shared_library_close drops again.
    if (!GetModuleHandleExA(0, path, &library))
        library = nullptr;
    return remember(reinterpret_cast<void *>(library), "the library is not loaded");
}

void *shared_library_open_for_good(const char *path)
{
    HMODULE library = LoadLibraryA(path);
    HMODULE pinned = nullptr;
    // The pin holds the library until the process ends, however often FreeLibrary is called on it.
    if (library && !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, path, &pinned))
        library = nullptr;
    return remember(reinterpret_cast<void *>(library), "the library cannot be kept loaded");
}

void *shared_library_symbol(void *library, const char *name)
{
    return remember(reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name)),
                    "no such symbol");
}

bool shared_library_close(void *library)
{
    const bool closed = FreeLibrary(static_cast<HMODULE>(library)) != 0;
    last_error = closed ? "" : "the library cannot be closed";
    return closed;
}

void *shared_library_loaded_symbol(const char *file_name, const char *name)
{
    // GetModuleHandleA adds no reference, so nothing has to be closed here.
    HMODULE library = GetModuleHandleA(file_name);
    if (!library)
        return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(library, name));
}

const char *shared_library_error(void)
{
    // Reading does not clear the reason; it stays until the next recorded call.
    return last_error;
}

#endif
