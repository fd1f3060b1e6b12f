// Video frames as hosts hand them to the engine, in OBS's frame
// description (a libobs video format value, plane pointers, line sizes,
// width and height), for the command-line tool, the benchmarks and the
// tests: every libobs format, with its planes
//   packed    one after the other in one block, rows `padding` bytes
//             longer than their samples;
//   libobs    allocated by libobs itself (video_frame_init: aligned line
//             sizes, planes apart);
//   guarded   each in a buffer of exactly line size x rows bytes that ends
//             at an inaccessible page, with any line sizes a test gives,
//             too short ones included.
// And a bounded wait until the engine takes frames.
#ifndef GLOWCAM_HOST_FRAME_H
#define GLOWCAM_HOST_FRAME_H

#include <cstdint>
#include <string>
#include <vector>

// libobs's video-frame.h declares its functions without C linkage.
extern "C" {
#include <media-io/video-frame.h>
}

#include "beautify_interface.h"
#include "guard_pages.h"

constexpr int host_frame_max_planes = MAX_AV_PLANES;

struct host_frame {
    int32_t format = VIDEO_FORMAT_NONE;
    uint32_t width = 0, height = 0;
    int plane_count = 0;
    uint8_t *planes[host_frame_max_planes] = {};
    uint32_t line_sizes[host_frame_max_planes] = {};
    uint32_t row_bytes[host_frame_max_planes] = {}; // the samples of one row
    uint32_t rows[host_frame_max_planes] = {};

    host_frame() = default;
    host_frame(const host_frame &) = delete;
    host_frame &operator=(const host_frame &) = delete;
    ~host_frame();

    // Where the memory came from, released by the destructor.
    std::vector<uint8_t> packed_memory;
    video_frame libobs_frame{};
    guarded_buffer guarded[host_frame_max_planes] = {};
};

// The samples of one row and the rows of plane `plane` of a frame of this
// format and size, as libobs lays it out. false for a plane the format
// does not have, or sizes beyond 32 bits.
bool host_frame_plane_shape(int32_t format, uint32_t width, uint32_t height, int plane,
                            uint32_t *row_bytes, uint32_t *rows);

// false for a format libobs does not know or sizes beyond 32 bits; the
// frame is then empty. Samples are zero.
bool host_frame_packed(host_frame *frame, int32_t format, uint32_t width, uint32_t height,
                       uint32_t padding = 0);
bool host_frame_libobs(host_frame *frame, int32_t format, uint32_t width, uint32_t height);
// `line_sizes` gives one line size for each plane of the format.
bool host_frame_guarded(host_frame *frame, int32_t format, uint32_t width, uint32_t height,
                        const uint32_t *line_sizes);

// A BGRA picture (libyuv's ARGB byte order) of the frame's size into the
// frame's own format with libyuv (BT.601, limited range, as the engine
// converts); alpha planes and bytes take the picture's alpha. false for a
// format without such a conversion (the 10- and 12-bit ones).
bool host_frame_from_bgra(host_frame *frame, const uint8_t *bgra, uint32_t stride);

// Pseudo-random samples in every row of every plane.
void host_frame_fill(host_frame *frame, uint32_t seed);
// Every byte of every plane, line size x rows each (the guarded buffers'
// whole contents), one plane after the other.
std::vector<uint8_t> host_frame_bytes(const host_frame &frame);

int32_t host_frame_submit(const struct beautify_interface *engine, host_frame &frame,
                          bool flip = false);

// The engine's process_frame operation.
using host_process_frame = int32_t (*)(int32_t format, uint8_t *const *planes,
                                       const uint32_t *line_sizes, uint32_t width, uint32_t height,
                                       bool flip);

// Hands a 2 x 2 gray frame to `process_frame` until it is taken (anything
// but -1), for at most `seconds`. false, with a message saying so, when
// the engine did not become ready in that time.
bool host_wait_until_ready(host_process_frame process_frame, double seconds, std::string *message);

#endif
