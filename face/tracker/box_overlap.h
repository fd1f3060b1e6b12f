// Intersection over union of two upright boxes, for any record with
// left, top, right and bottom edges: the detector's candidates and the
// tracker's fitting boxes alike. 0 when they do not meet.
#ifndef GLOWCAM_BOX_OVERLAP_H
#define GLOWCAM_BOX_OVERLAP_H

#include <algorithm>

template <typename Box> float box_overlap(const Box &a, const Box &b)
{
    const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const float h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    if (w <= 0 || h <= 0)
        return 0;
    const float inter = w * h;
    const float ua =
        (a.right - a.left) * (a.bottom - a.top) + (b.right - b.left) * (b.bottom - b.top);
    return inter / (ua - inter);
}

#endif
