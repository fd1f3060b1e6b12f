// Where the worker finds the module's data files: a thin layer over the
// host's lookup, so that tests can put their own in its place.
#ifndef GLOWCAM_MODULE_LOOKUP_H
#define GLOWCAM_MODULE_LOOKUP_H

// The full path of the file `name` among this module's data files, from
// the host's allocator, or null when the host finds no such file.
char *module_find_data_file(const char *name);

// Gives a path from module_find_data_file back to the host's allocator.
void module_free_data_path(char *path);

#endif
