// Keeps the game-controller library GLFW loads on Windows mapped for the
// process's life.
#ifndef GLOWCAM_INPUT_LIBRARY_PIN_H
#define GLOWCAM_INPUT_LIBRARY_PIN_H

// Before every glfwInit; does nothing outside Windows.
void input_library_pin(void);

#endif
