#include "engine_test_seam.h"

#include <pthread.h>

#include "beautify_state.h"
#include "param_store.h"
#include "face_sdk.h"

namespace
{

// param_lock held.
void destroy_live_beautifier()
{
    if (beautify_state.beautifier_handle)
        st_mobile_beautify_destroy(beautify_state.beautifier_handle);
    beautify_state.beautifier_handle = nullptr;
}

} // namespace

void engine_test_clear_params(void)
{
    pthread_mutex_lock(&beautify_state.param_lock);
    beautify_state.param_store.clear();
    pthread_mutex_unlock(&beautify_state.param_lock);
}

void engine_test_make_beautifier(void)
{
    pthread_mutex_lock(&beautify_state.param_lock);
    destroy_live_beautifier();
    st_mobile_beautify_create(&beautify_state.beautifier_handle);
    replay_params();
    pthread_mutex_unlock(&beautify_state.param_lock);
}

void engine_test_drop_beautifier(void)
{
    pthread_mutex_lock(&beautify_state.param_lock);
    destroy_live_beautifier();
    pthread_mutex_unlock(&beautify_state.param_lock);
}

std::map<std::string, float> engine_test_stored_params(void)
{
    pthread_mutex_lock(&beautify_state.param_lock);
    std::map<std::string, float> stored = beautify_state.param_store;
    pthread_mutex_unlock(&beautify_state.param_lock);
    return stored;
}

void engine_test_replay_params(void)
{
    pthread_mutex_lock(&beautify_state.param_lock);
    replay_params();
    pthread_mutex_unlock(&beautify_state.param_lock);
}

bool engine_test_request_pending(void)
{
    pthread_mutex_lock(&beautify_state.request_lock);
    const bool pending = beautify_state.pending;
    pthread_mutex_unlock(&beautify_state.request_lock);
    return pending;
}

void engine_test_take_back_request(void)
{
    pthread_mutex_lock(&beautify_state.request_lock);
    beautify_state.pending = false;
    pthread_cond_broadcast(&beautify_state.request_cond);
    pthread_mutex_unlock(&beautify_state.request_lock);
}
