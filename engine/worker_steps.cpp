// The worker's own steps: the face tracker and the hidden OpenGL context
// at start-up, detection and in-place beautification for each request, and
// the release of all of it.
#include "worker.h"

#include <pthread.h>

#include "beautify_state.h"
#include "engine_diagnostics.h"
#include "face_sdk.h"
#include "glowcam_build_names.h"
#include "gl_context.h"
#include "library_pin.h"
#include "module_lookup.h"
#include "param_store.h"
#include "system_block.h"

static const char model_file_name[] = GLOWCAM_MODEL_NAME;
static const uint32_t tracker_config = ST_TRACKER_CONFIG_VIDEO;
static const uint64_t detect_config = ST_DETECT_CONFIG_FACE;

bool worker_startup(void)
{
    beautify_state_record &s = beautify_state;
    char *model_path = module_find_data_file(model_file_name);
    if (!model_path)
        return false;
    st_result_t created =
        st_mobile_human_action_create(model_path, tracker_config, &s.tracker_handle);
    // The path is needed for the creation only.
    module_free_data_path(model_path);
    if (created != 0) {
        s.tracker_handle = nullptr;
        return false;
    }
    // The tracker does not depend on the context; the beautifier will.
    // The set-up loads the GL driver and its libraries, and GLFW's release
    // closes them again; a driver unloaded from a running process leaves
    // thread-exit and at-exit handlers that point at nothing. What the
    // set-up loaded therefore stays loaded for the rest of the process, as
    // it does in a host that draws with OpenGL itself.
    const std::vector<std::string> loaded_before = library_loaded_list();
    const bool context = gl_context_setup();
    library_keep_new(loaded_before);
    return context;
}

// param_lock held.
static void drop_beautifier(void)
{
    beautify_state_record &s = beautify_state;
    if (s.beautifier_handle)
        st_mobile_beautify_destroy(s.beautifier_handle);
    s.beautifier_handle = nullptr;
}

// A frame with more pixels than any before gets a beautifier of its own,
// brought up to date with every stored parameter before it is used.
static void renew_beautifier(uint32_t area)
{
    beautify_state_record &s = beautify_state;
    pthread_mutex_lock(&s.param_lock);
    drop_beautifier();
    st_mobile_beautify_create(&s.beautifier_handle);
    // Also when the creation failed: it is not tried again for this size.
    s.beautifier_area = area;
    replay_params();
    pthread_mutex_unlock(&s.param_lock);
}

void worker_serve_request(uint8_t *image, uint32_t width, uint32_t height, uint32_t stride,
                          int32_t pixel_format, bool flip)
{
    beautify_state_record &s = beautify_state;
    // Unsigned 32-bit arithmetic: the product keeps its low 32 bits.
    const uint32_t area = width * height;
    if (area > s.beautifier_area)
        renew_beautifier(area);

    const int32_t rotate = flip ? ST_ROTATE_180 : ST_ROTATE_NONE;
    const int32_t w = static_cast<int32_t>(width);
    const int32_t h = static_cast<int32_t>(height);
    const int32_t row = static_cast<int32_t>(stride);
    st_result_t detected =
        st_mobile_human_action_detect(s.tracker_handle, image, pixel_format, w, h, row, rotate,
                                      detect_config, &s.detection_result);
    engine_note_detection(detected == 0, &s.detection_result);
    if (detected != 0)
        return;

    pthread_mutex_lock(&s.param_lock);
    // Without a beautifier (a failed creation, or only empty frames so far)
    // there is nothing to beautify with.
    if (s.beautifier_handle)
        st_mobile_beautify_process_buffer(s.beautifier_handle, image, pixel_format, w, h, row,
                                          rotate, &s.detection_result, image, pixel_format,
                                          nullptr);
    pthread_mutex_unlock(&s.param_lock);
}

void worker_release(void)
{
    beautify_state_record &s = beautify_state;
    pthread_mutex_lock(&s.param_lock);
    drop_beautifier();
    s.beautifier_area = 0;
    pthread_mutex_unlock(&s.param_lock);

    if (s.tracker_handle)
        st_mobile_human_action_destroy(s.tracker_handle);
    s.tracker_handle = nullptr;

    // Last: the beautifier needed the context until now.
    gl_context_release();
    engine_forget_faces();
    // What the driver and the backend freed on this thread stays in its
    // arena otherwise, and the next worker starts on another one.
    system_heap_give_back();
}
