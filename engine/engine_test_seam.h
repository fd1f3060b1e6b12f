// The ways a test program puts the engine back into a known state between
// its tests, so that no test writes the engine's record itself. Linked only
// into test programs (glowcam_engine_test_seam); the face SDK's calls come
// from whoever links it, as for the worker steps.
#ifndef GLOWCAM_ENGINE_TEST_SEAM_H
#define GLOWCAM_ENGINE_TEST_SEAM_H

#include <map>
#include <string>

// The parameter store emptied, as in a freshly loaded library: it lives
// from the library's load to its unload and has no call to empty it.
void engine_test_clear_params(void);

// What the worker does when it makes a new beautifier: the live one, if
// any, destroyed, a fresh one created and the store replayed into it, all
// under param_lock.
void engine_test_make_beautifier(void);

// The live beautifier, if any, destroyed, as the worker's release does.
void engine_test_drop_beautifier(void);

// A copy of what the store holds, taken under param_lock.
std::map<std::string, float> engine_test_stored_params(void);

// The store's values replayed into the live beautifier, under param_lock,
// as the worker does right after making one.
void engine_test_replay_params(void);

// True while a request waits in the slot for the worker (under request_lock).
bool engine_test_request_pending(void);

// A request left in the slot that no worker will serve is taken back: the
// slot is emptied and its submitter woken, so that its call returns.
void engine_test_take_back_request(void);

#endif
