// A thread giving way to the others of its process: for a background
// thread whose work nothing waits for, so that when it must share a core
// with one that serves frames, that one goes first.
#ifndef GLOWCAM_THREAD_PRIORITY_H
#define GLOWCAM_THREAD_PRIORITY_H

// Lowers the calling thread's priority to the given nice value (0 to 19,
// higher gives way more). Where a thread has no nice value of its own (on
// POSIX systems other than Linux, and on Windows) it does nothing.
void thread_priority_lower(int nice);

#endif
