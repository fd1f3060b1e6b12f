// A DLL holding the driver check, so that the tests can place it in a
// folder of their choice and see which checker it runs. It also lets the
// tests make one step of the process layer fail and tells them the pipe's
// handles afterwards.
#include <windows.h>

#include <string>

#include "gl_context.h"
#include "gl_context_services.h"

namespace
{

const gl_context_service_table real = gl_context_real_services();
int failure = 0;
process_handle last_read = process_no_handle;
process_handle last_write = process_no_handle;
int starts = 0;

bool pipe_create(process_handle *r, process_handle *w)
{
    if (failure == 1)
        return false;
    const bool ok = real.pipe_create(r, w);
    last_read = *r;
    last_write = *w;
    // Tells the checker which handle value must not have been inherited.
    SetEnvironmentVariableW(L"FAKE_CHECK_READ_END", std::to_wstring(*r).c_str());
    return ok;
}

bool keep_private(process_handle h)
{
    return failure == 2 ? false : real.handle_keep_private(h);
}

bool start_hidden(const char *program, process_handle output, process_handle drain,
                  process_child *child)
{
    if (failure == 3)
        return false;
    const bool ok = real.start_hidden(program, output, drain, child);
    starts += ok;
    return ok;
}

bool handle_close(process_handle h)
{
    const bool ok = real.handle_close(h);
    return failure == 4 && h == last_write ? false : ok;
}

} // namespace

// 0: none; 1: the pipe cannot be made; 2: the read end stays inheritable;
// 3: the checker cannot be started; 4: closing the write end fails (the
// handle is closed all the same).
extern "C" __declspec(dllexport) void probe_inject(int which)
{
    failure = which;
    gl_context_services = real;
    gl_context_services.pipe_create = pipe_create;
    gl_context_services.handle_keep_private = keep_private;
    gl_context_services.start_hidden = start_hidden;
    gl_context_services.handle_close = handle_close;
}

extern "C" __declspec(dllexport) int probe_run_opengl_check(void)
{
    return run_opengl_check() ? 1 : 0;
}

extern "C" __declspec(dllexport) int probe_starts(void)
{
    return starts;
}

extern "C" __declspec(dllexport) void probe_pipe_handles(HANDLE *read_end, HANDLE *write_end)
{
    *read_end = reinterpret_cast<HANDLE>(last_read);
    *write_end = reinterpret_cast<HANDLE>(last_write);
}
