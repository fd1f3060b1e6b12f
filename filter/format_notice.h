// Frames the engine refuses for their format (the 10- and 12-bit ones)
// pass through the filter unchanged; the log tells so once for each source
// and format.
#ifndef GLOWCAM_FILTER_FORMAT_NOTICE_H
#define GLOWCAM_FILTER_FORMAT_NOTICE_H

#include <cstdint>

// The formats already told of for one source.
struct format_notice {
    uint64_t told;
};

// true when the engine refuses frames of `format` whatever its state: not
// an 8-bit format of libobs's table.
bool format_refused_by_engine(int32_t format);

// Logs, the first time for this source and format, that its frames pass
// through unchanged.
void format_notice_tell(format_notice *notice, int32_t format);

#endif
