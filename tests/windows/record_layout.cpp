// On 32-bit Windows the engine interface record is six 32-bit words: the
// version and five pointers, in that order, with no padding.
#include <cstddef>
#include <cstdint>

#include "beautify_interface.h"

static_assert(sizeof(void *) == 4, "this build is for 32-bit Windows");
static_assert(sizeof(struct beautify_interface) == 6 * sizeof(uint32_t), "six 32-bit words");
static_assert(offsetof(struct beautify_interface, version) == 0, "version first");
static_assert(offsetof(struct beautify_interface, name) == 4, "then the name");
static_assert(offsetof(struct beautify_interface, start) == 8, "then start");
static_assert(offsetof(struct beautify_interface, stop) == 12, "then stop");
static_assert(offsetof(struct beautify_interface, process_frame) == 16, "then process_frame");
static_assert(offsetof(struct beautify_interface, set_param) == 20, "then set_param");
