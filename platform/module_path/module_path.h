// Where the library file that holds this code lies: lets the module find
// the files shipped beside it without any search path.
#ifndef GLOWCAM_MODULE_PATH_H
#define GLOWCAM_MODULE_PATH_H

#include <string>

// The full path (UTF-8) of the file `name` in the folder of the shared
// library or program that contains this code, or "" when that folder
// cannot be told.
std::string module_path_sibling(const char *name);

#endif
