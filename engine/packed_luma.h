// Comparing one chroma row of a 4:2:0 block with the pair of packed 4:2:2
// rows it was converted from, without converting them again: the luma
// samples are the rows' own Y bytes, the chroma samples the rounded-up
// mean of the two rows' U and V bytes, as libyuv's conversion makes them.
#ifndef GLOWCAM_PACKED_LUMA_H
#define GLOWCAM_PACKED_LUMA_H

#include <cstdint>

// Where the bytes of one pixel pair lie in a packed 4:2:2 frame.
struct packed_order {
    uint8_t y; // the first luma byte (the second is two bytes on)
    uint8_t u;
    uint8_t v;
};

// One chroma row of a block: its luma rows and its U and V samples.
struct block_pair {
    const uint8_t *y0, *y1, *u, *v;
};

// true when the block's row pair holds exactly what converting packed rows
// `row0` and `row1` (the same row twice for a frame's odd last row) of
// `width` pixels gives. No byte after a row's last pixel pair is read.
bool packed_pair_equal(const block_pair &block, const uint8_t *row0, const uint8_t *row1,
                       uint32_t width, packed_order order);

#endif
