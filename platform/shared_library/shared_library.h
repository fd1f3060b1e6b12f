// Shared libraries opened by file path and their symbols, for the test
// programs and hosts that load a library of ours themselves, and a symbol
// that a library the process has loaded may or may not export.
#ifndef GLOWCAM_SHARED_LIBRARY_H
#define GLOWCAM_SHARED_LIBRARY_H

// Opens the library at `path`, its symbols resolved now and kept to it;
// null when it cannot be opened (shared_library_error says why).
void *shared_library_open(const char *path);

// The library at `path` if the process has it loaded already (one more
// reference, to be closed), else null; never loads it.
void *shared_library_if_loaded(const char *path);

// Opens the library at `path` with its symbols for every library loaded
// after it, and keeps it loaded until the process ends.
void *shared_library_open_for_good(const char *path);

// A symbol of an open library, or null.
void *shared_library_symbol(void *library, const char *name);

// Drops a reference from one of the opens above; false on failure.
bool shared_library_close(void *library);

// The symbol `name` of the library with file name `file_name` (no folder)
// that the process has loaded already; null when that library is not
// loaded or does not export it. Takes no lasting reference.
void *shared_library_loaded_symbol(const char *file_name, const char *name);

// Why the last open, symbol look-up or close failed, or "" when none did.
const char *shared_library_error(void);

#endif
