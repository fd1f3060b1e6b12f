// Where the library file that holds this code lies: lets the module find
// the files shipped with it without any search path.
#ifndef GLOWCAM_MODULE_PATH_H
#define GLOWCAM_MODULE_PATH_H

#include <string>

// The full path (UTF-8) of the shared library or program that contains
// this code, or "" when it cannot be told.
std::string module_path_self(void);

// The full path of the file `name` in the folder of that library, or ""
// when the folder cannot be told.
std::string module_path_sibling(const char *name);

// The full path of the file `name` in the library's helper folder: the
// folder beside it named like the library file without its extension
// (<dir>/obs-glowcam/<name> for <dir>/obs-glowcam.so). A plugin installed
// into OBS's shared plugin folder keeps its own files there, since OBS
// takes every library in that folder for a module. "" when unknown.
std::string module_path_helper(const char *name);

// Where a file that ships with the library at `library_path` lies, by full
// path: beside the library (a plugin folder of its own), else in the
// library's helper folder (OBS's shared plugin folder of a system-wide
// install or package). With neither there, the path beside it; "" when
// `library_path` names no folder. The engine finds its checker so, and so
// does any host that looks for the engine's checker.
std::string module_path_companion(const std::string &library_path, const char *name);

// true when `path` names an existing regular file.
bool module_path_is_file(const std::string &path);

#endif
