// Keeps the shared library that holds this code in memory while something
// of it still runs, however often its host closes it.
#ifndef GLOWCAM_LIBRARY_PIN_H
#define GLOWCAM_LIBRARY_PIN_H

#include <string>
#include <vector>

// One more reference to the library that holds this code; null when the
// code is not in a shared library (a test program) or the reference
// cannot be had.
void *library_pin(void);

// Drops a reference from library_pin. Only while the host still holds its
// own, since the caller's code goes away with the last one.
void library_unpin(void *pin);

// The shared libraries loaded in the process now, by file name; empty when
// they cannot be listed.
std::vector<std::string> library_loaded_list(void);

// Keeps every shared library that is loaded now and not in `before` loaded
// until the process ends, however often it is closed.
void library_keep_new(const std::vector<std::string> &before);

// Keeps the game-controller library that GLFW loads on Windows at each
// glfwInit, and frees at each glfwTerminate, loaded until the process
// ends; called before every glfwInit. Does nothing elsewhere, where GLFW
// loads no such library.
void input_library_pin(void);

#endif
