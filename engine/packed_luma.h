// Comparing a row of luma samples with the luma bytes of a packed 4:2:2
// row (Y at every other byte), without gathering them first.
#ifndef GLOWCAM_PACKED_LUMA_H
#define GLOWCAM_PACKED_LUMA_H

#include <cstdint>

// true when luma[x] == packed[2 x] for every x below width: `packed` is a
// row's first luma byte (byte 0 of YUY2 and YVYU, byte 1 of UYVY). No byte
// after the row's last luma sample is read.
bool packed_luma_equal(const uint8_t *luma, const uint8_t *packed, uint32_t width);

#endif
