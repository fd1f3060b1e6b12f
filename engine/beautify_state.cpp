// The one engine state record. Everything is in place before any export or
// operation can run: flags clear, handles null, the store empty, and the
// locks and the condition variable statically initialised, so that a stop
// before any start, or a second start, finds them usable.
#include "beautify_state.h"

beautify_state_record beautify_state = {
    {},                        // param_store
    {false},                   // ready
    false,                     // stop_requested
    false,                     // restart_wanted
    nullptr,                   // tracker_handle
    nullptr,                   // beautifier_handle
    0,                         // beautifier_area
    {},                        // worker_thread
    PTHREAD_MUTEX_INITIALIZER, // frame_lock
    PTHREAD_COND_INITIALIZER,  // request_cond
    PTHREAD_MUTEX_INITIALIZER, // request_lock
    PTHREAD_MUTEX_INITIALIZER, // param_lock
    {},                        // detection_result
    nullptr,                   // image
    0,                         // width
    0,                         // height
    0,                         // stride
    0,                         // pixel_format
    false,                     // flip
    false,                     // pending
};
