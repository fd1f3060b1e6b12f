// Comparing a row of luma samples with the luma bytes of a packed 4:2:2
// row (Y at every other byte), without gathering them first.
#ifndef GLOWCAM_PACKED_LUMA_H
#define GLOWCAM_PACKED_LUMA_H

#include <cstdint>

// true when luma[x] == packed[2 x + offset] for every x below width;
// offset 0 for YUY2 and YVYU, 1 for UYVY.
bool packed_luma_equal(const uint8_t *luma, const uint8_t *packed, uint32_t width, uint32_t offset);

#endif
