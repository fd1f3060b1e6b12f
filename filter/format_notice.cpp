// The one log line for each source and format the engine does not take.
#include "format_notice.h"

#include <string>

#include <obs-module.h>

#include "engine_link.h"
#include "filter_texts.h"
#include "frame_layout.h"

bool format_refused_by_engine(int32_t format)
{
    const frame_format_layout *layout = frame_format_layout_of(format);
    // A format missing from the table counts as refused too; the null test must come first because
    // bit_depth is read through the pointer.
    return !layout || layout->bit_depth != 8;
}

void format_notice_tell(format_notice *notice, int32_t format)
{
    const bool known = format >= 0 && format < 64;
    // One bit stands for each format, so format 5 gives 32; the range test above keeps the shift
    // count valid for 64 bits.
    const uint64_t bit = known ? uint64_t(1) << format : 0;
    if (known && (notice->told & bit))
        return;
    notice->told |= bit;
    const frame_format_layout *layout = frame_format_layout_of(format);
    const std::string text =
        filter_text_fill(obs_module_text(filter_text_keys[text_log_format_passed]),
                         layout ? layout->name : std::to_string(format));
    filter_tell(LOG_INFO, text);
}
