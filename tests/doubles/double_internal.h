// Shared between the parts of the recording double.
#ifndef GLOWCAM_DOUBLE_INTERNAL_H
#define GLOWCAM_DOUBLE_INTERNAL_H

#include <cstddef>
#include <cstdint>

namespace recording_double::detail
{

void reset_objects();
bool beautifier_null_at(size_t creation);
void run_process_hook(uint8_t *image, int32_t format, int32_t width, int32_t height,
                      int32_t stride);

} // namespace recording_double::detail

#endif
