// The driver check run before the hidden window is made: the companion
// program runs as a hidden child with its output on a pipe that is drained
// and thrown away, and the set-up waits until it has ended (not for the end
// of the pipe). Its exit status and output are never looked at; only
// failures around running it choose the set-up's path.
#include "gl_context.h"
#include "gl_context_services.h"

bool run_opengl_check(void)
{
    const gl_context_service_table &s = gl_context_services;
    process_handle read_end = process_no_handle;
    process_handle write_end = process_no_handle;
    if (!s.pipe_create(&read_end, &write_end))
        return opengl_check_fallback;
    if (!s.handle_keep_private(read_end)) {
        s.handle_close(read_end);
        s.handle_close(write_end);
        return opengl_check_fallback;
    }

    // Started by full path, beside the module's own library: never found
    // through a search that outside input could steer. When the path is
    // unknown or nothing is there, the start fails like any other start.
    const std::string program = s.checker_path();
    process_child child = {process_no_handle, process_no_handle, process_no_handle};
    const bool started =
        !program.empty() && s.start_hidden(program.c_str(), write_end, read_end, &child);
    bool result;
    if (started) {
        // The wait is for the checker itself; the reader then stops once the
        // pipe is empty, even if something the checker left behind still
        // holds a write end.
        s.wait(&child);
        result = s.handle_close(write_end) ? opengl_check_usual_path : opengl_check_fallback;
        s.drain_finish(&child);
    } else {
        s.handle_close(write_end);
        result = opengl_check_usual_path;
    }
    s.handle_close(read_end);
    if (started)
        s.child_close(&child);
    return result;
}
