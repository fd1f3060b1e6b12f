// Helpers shared by the parameter store tests.
#ifndef GLOWCAM_PARAM_TEST_SUPPORT_H
#define GLOWCAM_PARAM_TEST_SUPPORT_H

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <pthread.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "param_store.h"
#include "recording_double.h"

inline uint32_t float_bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline float bits_float(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// What the worker does when it makes a new beautifier: destroy the old one,
// create, replay, all under param_lock.
// Destroys the live beautifier, if any; param_lock held.
inline void destroy_live_beautifier()
{
    if (beautify_state.beautifier_handle)
        st_mobile_beautify_destroy(beautify_state.beautifier_handle);
    beautify_state.beautifier_handle = nullptr;
}

inline void recreate_beautifier()
{
    pthread_mutex_lock(&beautify_state.param_lock);
    destroy_live_beautifier();
    st_mobile_beautify_create(&beautify_state.beautifier_handle);
    replay_params();
    pthread_mutex_unlock(&beautify_state.param_lock);
}

inline void release_beautifier()
{
    pthread_mutex_lock(&beautify_state.param_lock);
    destroy_live_beautifier();
    pthread_mutex_unlock(&beautify_state.param_lock);
}

// Each test starts with an empty store, no beautifier and an empty log. The
// store is process-wide and has no way to be emptied through the engine, so
// the tests empty it directly.
class ParamStore : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        release_beautifier();
        pthread_mutex_lock(&beautify_state.param_lock);
        beautify_state.param_store.clear();
        pthread_mutex_unlock(&beautify_state.param_lock);
        recording_double::reset();
    }
    void TearDown() override
    {
        release_beautifier();
        EXPECT_EQ(recording_double::beautifier_misuses(), 0u);
        EXPECT_EQ(recording_double::beautifier_overlaps(), 0u);
    }
};

#endif
