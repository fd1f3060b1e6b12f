// Doubles for the worker's other seams, recording into the same log: the
// data-file lookup (module_lookup.h) and the GL context (gl_context.h).
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl_context.h"
#include "module_lookup.h"
#include "recording_double.h"

using recording_double::call;
using recording_double::op;

// Logs each lookup, free and GL call, and answers from what the test set up. The path handed out
// is allocated with malloc and belongs to the caller, who returns it through
// module_free_data_path.
char *module_find_data_file(const char *name)
{
    call *c = recording_double::record(op::model_lookup);
    if (name) {
        std::strncpy(c->text, name, sizeof c->text - 1);
    }
    if (!recording_double::lookup_found())
        return nullptr;
    std::string path = recording_double::lookup_path();
    // With no path set, the name "a.bin" gives "/double/data/a.bin".
    if (path.empty())
        path = std::string("/double/data/") + (name ? name : "");
    char *copy = static_cast<char *>(std::malloc(path.size() + 1));
    std::memcpy(copy, path.c_str(), path.size() + 1);
    c->pointer = copy;
    return copy;
}

void module_free_data_path(char *path)
{
    call *c = recording_double::record(op::model_free);
    c->pointer = path;
    std::free(path);
}

bool gl_context_setup(void)
{
    call *c = recording_double::record(op::gl_setup);
    // Passes 1 where the SDK calls pass 0, because here nonzero means success.
    c->result = recording_double::next_result(op::gl_setup, 1);
    return c->result != 0;
}

void gl_context_release(void)
{
    recording_double::record(op::gl_release);
}
