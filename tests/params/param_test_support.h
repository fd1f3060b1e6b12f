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
#include "engine_test_seam.h"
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

// What the worker does when it makes a new beautifier, and when it
// releases one (engine_test_seam.h).
inline void recreate_beautifier()
{
    engine_test_make_beautifier();
}

inline void release_beautifier()
{
    engine_test_drop_beautifier();
}

// Each test starts with an empty store, no beautifier and an empty log. The
// store is process-wide and has no way to be emptied through the engine's
// interface, so the tests empty it through the engine's test seam.
class ParamStore : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        release_beautifier();
        engine_test_clear_params();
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
