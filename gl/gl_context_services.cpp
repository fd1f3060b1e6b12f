/*
 * Builds the table of function pointers by value, so each call yields a fresh copy from which a
 * replaced entry in the shared table can be restored.
 */
#include "gl_context_services.h"

#include "gl3w.h"
#include "glowcam_build_names.h"
#include "module_path.h"

const char gl_checker_name[] = GLOWCAM_CHECKER_NAME;

namespace
{

// Always by full path, found as module_path_companion finds it.
std::string checker_beside_module()
{
    return module_path_companion(module_path_self(), gl_checker_name);
}

} // namespace

gl_context_service_table gl_context_real_services(void)
{
    // Starts uninitialised: a field added to the struct needs its own assignment here, or callers
    // would go through an indeterminate pointer.
    gl_context_service_table s;
    s.loader_init = gl3wInit;
    s.loader_init_with_path = gl3wInitWithPath;
    s.system_library = gl3w_system_library;
    s.pipe_create = process_pipe_create;
    s.handle_keep_private = process_handle_keep_private;
    s.start_hidden = process_start_hidden;
    s.wait = process_wait;
    s.drain_finish = process_drain_finish;
    s.child_close = process_child_close;
    s.handle_close = process_handle_close;
    s.checker_path = checker_beside_module;
    return s;
}

gl_context_service_table gl_context_services = gl_context_real_services();
