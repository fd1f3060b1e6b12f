// Keeps the shared library that holds this code in memory while something
// of it still runs, however often its host closes it.
#ifndef GLOWCAM_LIBRARY_PIN_H
#define GLOWCAM_LIBRARY_PIN_H

// One more reference to the library that holds this code; null when the
// code is not in a shared library (a test program) or the reference
// cannot be had.
void *library_pin(void);

// Drops a reference from library_pin. Only while the host still holds its
// own, since the caller's code goes away with the last one.
void library_unpin(void *pin);

#endif
