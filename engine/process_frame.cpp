// Frame submission: one frame at a time is handed to the worker through the
// request slot, converted to planar 4:2:0 first where the SDK does not take
// its format, and converted back after the worker has served it.
#include <cstdlib>

#include <pthread.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "frame_formats.h"

// Hands the filled slot over and waits until the worker has served it;
// request_lock held on entry and on return.
static void hand_over(void)
{
    beautify_state_t &s = beautify_state;
    s.pending = true;
    pthread_cond_signal(&s.request_cond);
    while (s.pending)
        pthread_cond_wait(&s.request_cond, &s.request_lock);
}

int32_t beautify_process_frame(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                               uint32_t width, uint32_t height, bool flip)
{
    beautify_state_t &s = beautify_state;
    if (!s.ready.load(std::memory_order_acquire))
        return -1;
    format_row row;
    if (!format_table_lookup(format, &row))
        return -1;
    scratch_layout layout{};
    if (row.converted && !scratch_layout_for(format, line_sizes, width, height, &layout))
        return 0;

    pthread_mutex_lock(&s.frame_lock);
    if (s.stop_requested) {
        pthread_mutex_unlock(&s.frame_lock);
        return 0;
    }
    pthread_mutex_lock(&s.request_lock);
    // The engine was restarted or loaded again since the first check, and
    // the fresh worker is not serving yet (engine_unload.cpp).
    if (!s.ready.load(std::memory_order_relaxed)) {
        pthread_mutex_unlock(&s.request_lock);
        pthread_mutex_unlock(&s.frame_lock);
        return -1;
    }
    uint8_t *scratch = nullptr;
    if (row.converted) {
        scratch = static_cast<uint8_t *>(std::malloc(layout.size ? layout.size : 1));
        if (!scratch) {
            pthread_mutex_unlock(&s.request_lock);
            pthread_mutex_unlock(&s.frame_lock);
            return 0;
        }
    }
    if (row.converted)
        convert_to_scratch(format, planes, line_sizes, width, height, scratch, layout);
    s.image = row.converted ? scratch : planes[0];
    s.width = width;
    s.height = height;
    s.stride = row.converted ? width : line_sizes[0];
    s.pixel_format = row.pixel_format;
    s.flip = flip;
    hand_over();
    if (row.converted) {
        convert_from_scratch(format, planes, line_sizes, width, height, scratch, layout);
        std::free(scratch);
    }
    pthread_mutex_unlock(&s.request_lock);
    pthread_mutex_unlock(&s.frame_lock);
    return 0;
}
