// A test program's whole run against a started engine: started and ready
// before the first test, stopped with its worker ended after the last.
// Register it with ::testing::AddGlobalTestEnvironment(new started_engine).
#ifndef GLOWCAM_STARTED_ENGINE_H
#define GLOWCAM_STARTED_ENGINE_H

#include <gtest/gtest.h>

#include "beautify_interface.h"
#include "test_steps.h"

class started_engine : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        ASSERT_EQ(beautify_start(), 0);
        wait_until_ready();
    }
    void TearDown() override
    {
        beautify_stop();
        wait_for_worker_end();
    }
};

#endif
