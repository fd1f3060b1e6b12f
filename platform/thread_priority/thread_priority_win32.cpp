// Windows side: the thread keeps its priority. Not supported: the nice
// scale has no twin among the Windows thread priorities that would keep a
// background thread from starving.
#ifdef _WIN32

#include "thread_priority.h"

void thread_priority_lower(int) {}

#endif
