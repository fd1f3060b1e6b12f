// Frame submission: one frame at a time is handed to the worker through the
// request slot. The SDK works on the frame's own memory where it can;
// otherwise the frame goes through a scratch block: copied there and back
// when its planes merely lie elsewhere, converted to planar 4:2:0 when the
// SDK does not take its format, and then only what the worker changed is
// converted back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <pthread.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "conversion_limits.h"
#include "frame_formats.h"

// Hands the filled slot over and waits until the worker has served it;
// request_lock held on entry and on return.
static void hand_over(void)
{
    beautify_state_record &s = beautify_state;
    s.pending = true;
    pthread_cond_signal(&s.request_cond);
    while (s.pending)
        pthread_cond_wait(&s.request_cond, &s.request_lock);
}

// How one frame goes through: its path, and for a scratch block its
// layout and the bytes to allocate.
struct frame_plan {
    frame_path path;
    int32_t pixel_format;
    scratch_layout layout;
    size_t allocation;
};

// false when the frame cannot be served without touching memory it does
// not describe, or its block cannot be represented.
static bool plan_frame(int32_t format, const format_row &row, uint8_t *const *planes,
                       const uint32_t *line_sizes, uint32_t width, uint32_t height,
                       frame_plan *plan)
{
    // A 4:2:0 frame may come as plane 0 alone, its chroma in the SDK's
    // layout after the luma; then only plane 0 is described.
    const bool in_place = row.path == frame_path::in_place;
    const bool plane_zero_only = in_place && planes && line_sizes &&
                                 frame_chroma_in_plane_zero(row.pixel_format, planes, line_sizes);
    format_row described = row;
    if (plane_zero_only)
        described.used_planes = 1;
    if (!frame_description_usable(format, described, planes, line_sizes, width, height))
        return false;
    plan->path = row.path;
    plan->pixel_format = row.pixel_format;
    plan->layout = {};
    plan->allocation = 0;
    if (plane_zero_only ||
        (in_place && frame_in_sdk_layout(row.pixel_format, planes, line_sizes, height)))
        return true;
    if (in_place)
        plan->path = frame_path::copied;
    if (!frame_within_conversion_limits(format, plan->path, line_sizes, row.used_planes, width,
                                        height))
        return false;
    if (!scratch_layout_for(row.pixel_format, width, height, &plan->layout))
        return false;
    // A converted frame also keeps what the forward conversion left that
    // the frame itself does not hold (its chroma, or the whole block when
    // the block's luma is computed), room for two gathered luma rows and a
    // row of marks for the write-back.
    uint64_t bytes = plan->layout.size;
    if (plan->path == frame_path::converted)
        bytes += write_back_room(row, plan->layout, width);
    if (bytes > SIZE_MAX)
        return false;
    plan->allocation = bytes ? size_t(bytes) : 1;
    return true;
}

int32_t beautify_process_frame(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                               uint32_t width, uint32_t height, bool flip)
{
    beautify_state_record &s = beautify_state;
    if (!s.ready.load(std::memory_order_acquire))
        return -1;
    format_row row;
    if (!format_table_lookup(format, &row))
        return -1;
    frame_plan plan;
    if (!plan_frame(format, row, planes, line_sizes, width, height, &plan))
        return 0;

    pthread_mutex_lock(&s.frame_lock);
    if (s.stop_requested) {
        // Stopped, or starting again: a fresh worker follows the stopped one.
        const int32_t result = s.restart_wanted ? -1 : 0;
        pthread_mutex_unlock(&s.frame_lock);
        return result;
    }
    pthread_mutex_lock(&s.request_lock);
    // The engine was restarted or loaded again since the first check, and
    // the fresh worker is not serving yet (worker_life.cpp).
    if (!s.ready.load(std::memory_order_relaxed)) {
        pthread_mutex_unlock(&s.request_lock);
        pthread_mutex_unlock(&s.frame_lock);
        return -1;
    }
    const bool in_place = plan.path == frame_path::in_place;
    uint8_t *scratch = nullptr;
    write_back_source source{};
    if (!in_place) {
        scratch = static_cast<uint8_t *>(std::malloc(plan.allocation));
        if (!scratch) {
            pthread_mutex_unlock(&s.request_lock);
            pthread_mutex_unlock(&s.frame_lock);
            return 0;
        }
        // The bytes after the block: room for AYUV's conversion first,
        // then what the write-back compares with.
        uint8_t *after_block = scratch + plan.layout.size;
        convert_to_scratch(format, planes, line_sizes, width, height, scratch, plan.layout,
                           after_block);
        if (plan.path == frame_path::converted)
            source = keep_for_write_back(row, plan.layout, width, scratch, after_block);
    }
    s.image = in_place ? planes[0] : scratch;
    s.width = width;
    s.height = height;
    s.stride = in_place ? line_sizes[0] : plan.layout.stride;
    s.pixel_format = plan.pixel_format;
    s.flip = flip;
    hand_over();
    if (plan.path == frame_path::copied)
        convert_from_scratch(format, planes, line_sizes, width, height, scratch, plan.layout);
    else if (plan.path == frame_path::converted)
        write_back_changes(format, row, planes, line_sizes, width, height, scratch, plan.layout,
                           source);
    std::free(scratch);
    pthread_mutex_unlock(&s.request_lock);
    pthread_mutex_unlock(&s.frame_lock);
    return 0;
}
