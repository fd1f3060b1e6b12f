// The engine's one state record. Every field is documented with the lock
// that guards it; see README "Threads and locks".
#ifndef GLOWCAM_BEAUTIFY_STATE_H
#define GLOWCAM_BEAUTIFY_STATE_H

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include <pthread.h>

#include "face_sdk.h"

struct beautify_state_record {
    std::map<std::string, float> param_store; // param_lock; std::string orders bytes unsigned
    // Set by the worker under request_lock; cleared, once the worker has
    // been joined, under frame_lock + request_lock (worker_life.cpp).
    // Read without a lock as a first check, and again under request_lock.
    std::atomic<bool> ready;
    bool stop_requested; // written under frame_lock + request_lock
    // A start came after the stop while the stopped worker had not ended:
    // a fresh worker follows it (worker_life.cpp). Written under
    // frame_lock + request_lock; a stop clears it.
    bool restart_wanted;
    st_handle_t tracker_handle;    // worker only
    st_handle_t beautifier_handle; // param_lock
    uint32_t beautifier_area;      // worker only
    pthread_t worker_thread;       // worker_life.cpp's life_lock
    pthread_mutex_t frame_lock;
    pthread_cond_t request_cond;
    pthread_mutex_t request_lock;
    pthread_mutex_t param_lock;
    st_mobile_human_action_t detection_result; // worker only

    // The request slot; request_lock.
    uint8_t *image;
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    int32_t pixel_format;
    bool flip;
    bool pending;
};

extern beautify_state_record beautify_state;

#endif
