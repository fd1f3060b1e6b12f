// Frames in each of the ten OBS formats, as a host lays them out: planes
// with line sizes wider than their rows, and guard bytes after every row
// and plane. Luma varies, chroma is constant, so that even the formats the
// engine converts to 4:2:0 and back come back byte for byte.
#ifndef GLOWCAM_E2E_FRAMES_H
#define GLOWCAM_E2E_FRAMES_H

#include <cstdint>
#include <vector>

struct host_frame {
    int32_t format;
    const char *name;
    uint32_t width, height;
    std::vector<std::vector<uint8_t>> planes;
    uint32_t line_sizes[8];
    uint8_t *plane_pointers[8];
};

host_frame make_frame(int32_t format, uint32_t width, uint32_t height);

// The request as a host passes it.
int32_t submit(const struct beautify_interface *record, host_frame &frame, bool flip = false);

#endif
