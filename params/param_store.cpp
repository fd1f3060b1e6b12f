// Stub until the parameter store lands: stores nothing.
#include "param_store.h"

#include "beautify_interface.h"

extern "C" void beautify_set_param(const char *, float) {}
