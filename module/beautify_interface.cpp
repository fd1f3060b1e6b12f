// The one constant engine interface record. Hosts reach it through
// beautify_get_interface (module_exports.cpp).
#include "beautify_interface.h"

#include <cstddef>

const struct beautify_interface beautify_interface = {
    BEAUTIFY_INTERFACE_VERSION, // version
    "glowcam",                  // name
    beautify_start,
    beautify_stop,
    beautify_process_frame,
    beautify_set_param,
};

static_assert(offsetof(struct beautify_interface, version) == 0, "version comes first");
static_assert(offsetof(struct beautify_interface, name) == sizeof(void *),
              "name follows the version at pointer alignment");
// On a 64-bit target this is 48 bytes, with any padding after version counted in its slot.
static_assert(sizeof(struct beautify_interface) == 6 * sizeof(void *),
              "the version and five pointers, nothing else");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(struct beautify_interface) == 6 * 4,
              "on a 32-bit target the record is six 32-bit words");
#endif
