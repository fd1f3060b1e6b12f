// The services the GL context set-up and the driver check reach through:
// the OpenGL loader, the process layer and the checker's location. They
// start out as the real ones; tests replace single entries to make a
// layer fail and put the real ones back afterwards.
#ifndef GLOWCAM_GL_CONTEXT_SERVICES_H
#define GLOWCAM_GL_CONTEXT_SERVICES_H

#include <string>

#include "process_services.h"

struct gl_context_services_t {
    int (*loader_init)(void);
    int (*loader_init_with_path)(const char *path);
    const char *system_library; // what the fallback loads from
    bool (*pipe_create)(process_handle_t *read_end, process_handle_t *write_end);
    bool (*handle_keep_private)(process_handle_t handle);
    bool (*start_hidden)(const char *program, process_handle_t output, process_handle_t drain_from,
                         process_child_t *child);
    void (*wait)(process_child_t *child);
    void (*drain_finish)(process_child_t *child);
    void (*child_close)(process_child_t *child);
    bool (*handle_close)(process_handle_t handle);
    std::string (*checker_path)(void); // full path of the checker program
};

extern gl_context_services_t gl_context_services;

// The real services.
gl_context_services_t gl_context_real_services(void);

// The checker's file name; it lies beside the module's own library file,
// or in the library's helper folder (module_path_helper).
extern const char gl_checker_name[];

#endif
