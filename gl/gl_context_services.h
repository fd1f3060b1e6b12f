// The services the GL context set-up and the driver check reach through:
// the OpenGL loader, the process layer and the checker's location. They
// start out as the real ones; tests replace single entries to make a
// layer fail and put the real ones back afterwards.
#ifndef GLOWCAM_GL_CONTEXT_SERVICES_H
#define GLOWCAM_GL_CONTEXT_SERVICES_H

#include <string>

#include "process_services.h"

struct gl_context_service_table {
    int (*loader_init)(void);
    int (*loader_init_with_path)(const char *path);
    const char *system_library; // what the fallback loads from
    bool (*pipe_create)(process_handle *read_end, process_handle *write_end);
    bool (*handle_keep_private)(process_handle handle);
    bool (*start_hidden)(const char *program, process_handle output, process_handle drain_from,
                         process_child *child);
    void (*wait)(process_child *child);
    void (*drain_finish)(process_child *child);
    void (*child_close)(process_child *child);
    bool (*handle_close)(process_handle handle);
    std::string (*checker_path)(void); // full path of the checker program
};

extern gl_context_service_table gl_context_services;

// The real services.
gl_context_service_table gl_context_real_services(void);

// The checker's file name; it lies beside the module's own library file,
// or in the library's helper folder (module_path_companion).
extern const char gl_checker_name[];

#endif
