// The OpenGL loader against Mesa: it needs a current context, loads from
// the system library by default and from a named one on request.
#include <gtest/gtest.h>

#include <cstring>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "gl3w.h"

namespace
{

class Loader : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(glfwInit());
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(10, 10, "loader", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        glfwMakeContextCurrent(nullptr);
        if (window)
            glfwDestroyWindow(window);
        glfwTerminate();
    }
    GLFWwindow *window = nullptr;
};

TEST_F(Loader, NeedsACurrentContext)
{
    glfwMakeContextCurrent(nullptr);
    EXPECT_EQ(gl3wInit(), GL3W_ERROR_INIT);
    EXPECT_EQ(gl3wInitWithPath(gl3w_system_library), GL3W_ERROR_INIT);
}

TEST_F(Loader, LoadsEntryPointsThatWorkOnTheCurrentContext)
{
    glfwMakeContextCurrent(window);
    ASSERT_EQ(gl3wInit(), GL3W_OK);
    ASSERT_NE(glGetString, nullptr);
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(gl3wIsSupported(3, 0));
    EXPECT_FALSE(gl3wIsSupported(99, 0));

    // Clear the 10x10 framebuffer to a colour and read one pixel back.
    glViewport(0, 0, 10, 10);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_NE(gl3wGetProcAddress("glCreateShader"), nullptr);
}

TEST_F(Loader, LoadsFromANamedLibraryAndFailsOnAMissingOne)
{
    glfwMakeContextCurrent(window);
    EXPECT_STREQ(gl3w_system_library, "libGL.so.1");
    EXPECT_EQ(gl3wInitWithPath("libGL.so.1"), GL3W_OK);
    EXPECT_NE(glGetString(GL_RENDERER), nullptr);
    EXPECT_EQ(gl3wInitWithPath("/nonexistent/libGL.so.1"), GL3W_ERROR_LIBRARY_OPEN);
    EXPECT_EQ(gl3wInitWithPath("libc.so.6"), GL3W_ERROR_LIBRARY_OPEN); // no GL in it
    EXPECT_EQ(gl3wInitWithPath(nullptr), GL3W_ERROR_LIBRARY_OPEN);
}

} // namespace
