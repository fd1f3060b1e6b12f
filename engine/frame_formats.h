// Frame formats as a host describes them: how each libobs format reaches
// the face SDK, the checks a description must pass, the scratch block that
// frames go through when the SDK cannot work on their own memory, and the
// conversions into and out of it.
#ifndef GLOWCAM_FRAME_FORMATS_H
#define GLOWCAM_FRAME_FORMATS_H

#include <cstdint>

#include "face_sdk.h"
#include "frame_layout.h"
#include "packed_luma.h"

// Pixel format codes: how the bytes at a request's image are laid out.
enum : int32_t {
    pixel_format_gray = ST_PIXEL_FORMAT_GRAY,
    pixel_format_i420 = ST_PIXEL_FORMAT_I420,
    pixel_format_nv12 = ST_PIXEL_FORMAT_NV12,
    pixel_format_bgra = ST_PIXEL_FORMAT_BGRA,
    pixel_format_rgba = ST_PIXEL_FORMAT_RGBA,
};

enum class frame_path : uint8_t {
    // The SDK works on the frame's own memory. For the 4:2:0 codes only
    // when the planes lie where the SDK looks for them; otherwise copied.
    in_place,
    // Copied without loss into a block of the SDK's layout and back.
    copied,
    // Converted to planar 4:2:0; only what the worker changed is
    // converted back.
    converted,
};

struct format_row {
    int32_t pixel_format; // the code the request carries
    frame_path path;
    int used_planes; // the planes the engine reads and writes; never alpha
    // Converted formats that carry their luma samples unchanged into the
    // 4:2:0 block: where plane 0's bytes of a pixel (pair) lie, and the
    // bytes from one luma sample to the next (0: the block's luma is
    // computed, as from RGB). The write-back compares the block with the
    // frame's own samples.
    packed_order bytes;
    uint8_t luma_step;
};

// false for values the engine refuses: none, negative, 10- and 12-bit
// formats, and values beyond libobs's enum.
bool format_table_lookup(int32_t format, format_row *row);

// true when the description can be served without touching memory it
// does not describe: plane and line-size arrays present, every used plane
// present, every line size at least its row's bytes, rows and line sizes
// that fit an int.
bool frame_description_usable(int32_t format, const format_row &row, const uint8_t *const *planes,
                              const uint32_t *line_sizes, uint32_t width, uint32_t height);

// true when a frame of an in-place 4:2:0 code hands its chroma over in
// plane 0 alone, in the SDK's layout: its further planes (I420: 1 and 2;
// NV12: 1) are all null, or their line sizes are all 0.
bool frame_chroma_in_plane_zero(int32_t pixel_format, const uint8_t *const *planes,
                                const uint32_t *line_sizes);

// true when a frame of an in-place 4:2:0 code has its chroma planes where
// the SDK looks for them from plane 0 and line size 0.
bool frame_in_sdk_layout(int32_t pixel_format, const uint8_t *const *planes,
                         const uint32_t *line_sizes, uint32_t height);

// A scratch block of a W x H image in the SDK's layout of `pixel_format`.
// I420: Y rows of stride W, U and V of (W + 1) / 2 by (H + 1) / 2 samples
// with stride (W + 1) / 2, U right after Y and V right after U. NV12: Y
// and U/V rows of the even stride 2 x ((W + 1) / 2), so that every pair
// of an odd width has its place.
struct scratch_layout {
    uint32_t size;
    uint32_t stride;        // luma rows (the request's stride)
    uint32_t u_offset;      // I420 U plane; NV12 U/V plane
    uint32_t v_offset;      // I420 V plane
    uint32_t chroma_stride; // I420 U and V rows; NV12 U/V rows
};

// false when the block's size cannot be represented in 32 bits.
bool scratch_layout_for(int32_t pixel_format, uint32_t width, uint32_t height,
                        scratch_layout *layout);

// Into the block: a copy (copied path) or a conversion to 4:2:0. `work`
// is room for as many bytes as the U and V planes take, that a conversion
// may use on the way (AYUV's does).
void convert_to_scratch(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                        uint32_t width, uint32_t height, uint8_t *scratch,
                        const scratch_layout &layout, uint8_t *work);
// The whole block back into the frame's own planes, with the frame's own
// line sizes.
void convert_from_scratch(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                          uint32_t width, uint32_t height, const uint8_t *scratch,
                          const scratch_layout &layout);
// A rectangle of the 4:2:0 block back into the frame: x and y even, the
// rectangle inside the frame.
void convert_rect_from_scratch(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                               const uint8_t *scratch, const scratch_layout &layout, uint32_t x,
                               uint32_t y, uint32_t width, uint32_t height);

// Where the write-back finds the block as the forward conversion left it:
// for packed 4:2:2 frames (luma_step 2), the frame itself; for other
// formats whose luma the frame still holds, the frame's luma and a copy of
// the U and V planes (`chroma`, U then V, as in the block); otherwise a
// copy of the whole block (`block`). `pair_block` is room for one pair of
// rows converted again (2 x W + 2 x ((W + 1) / 2) bytes), `mask` for
// (W + 1) / 2 marks.
struct write_back_source {
    const uint8_t *block;
    const uint8_t *chroma;
    uint8_t *pair_block;
    uint8_t *mask;
};

// Bytes the write-back of a converted frame needs after its block.
uint64_t write_back_room(const format_row &row, const scratch_layout &layout, uint32_t width);

// Keeps what the write-back compares with, in the write_back_room() bytes
// at `room`, right after the forward conversion into `scratch`.
write_back_source keep_for_write_back(const format_row &row, const scratch_layout &layout,
                                      uint32_t width, const uint8_t *scratch, uint8_t *room);

// Bytes the write-back of a converted frame needs after its block.
uint64_t write_back_room(const format_row &row, const scratch_layout &layout, uint32_t width);

// Keeps what the write-back compares with, in the write_back_room() bytes
// at `room`, right after the forward conversion into `scratch`.
write_back_source keep_for_write_back(const format_row &row, const scratch_layout &layout,
                                      uint32_t width, const uint8_t *scratch, uint8_t *room);

// Converts back only the parts of a 4:2:0 block that differ from the
// block as the forward conversion left it, in whole chroma samples (2 x 2
// pixels, with the luma and the two chroma samples that belong to them).
// Everything else in the frame keeps its bytes.
void write_back_changes(int32_t format, const format_row &row, uint8_t *const *planes,
                        const uint32_t *line_sizes, uint32_t width, uint32_t height,
                        const uint8_t *served, const scratch_layout &layout,
                        const write_back_source &source);

#endif
