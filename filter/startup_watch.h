// The watch over an engine start: when the engine has not served a frame
// a few seconds after its start, the filter tells the user once, in
// libobs's log and in the filter's properties, with the reason when its
// files or the driver check show one. The watch and its diagnosis run on a
// thread of their own, so that no filter callback waits for them.
#ifndef GLOWCAM_FILTER_STARTUP_WATCH_H
#define GLOWCAM_FILTER_STARTUP_WATCH_H

#include <cstdint>
#include <string>

// What the diagnosis looks at: the engine's face model as libobs found it
// ("" when it did not), the data folder it was looked for in, and the
// driver checker of the engine's library.
struct startup_watch_files {
    std::string model;
    std::string data_dir;
    std::string checker;
};

// The engine was started: the status is cleared and a new watch begins.
void startup_watch_begin(const startup_watch_files &files);

// The engine was stopped: the watch ends without telling anything. Never
// waits, not even for a diagnosis under way.
void startup_watch_end(void);

// The result of one process_frame call for a frame in a format the engine
// takes: 0 served, -1 refused (not ready).
void startup_watch_note_result(int32_t result);

// What a user should know now ("" when all is well).
std::string startup_watch_status(void);

// Sets the status without a watch (the engine could not be found).
void startup_watch_set_status(const std::string &text);

// The module is unloaded: the watch thread ends. When a diagnosis is still
// under way (a checker that takes its time), this does not wait for it:
// the thread is left to end by itself and the module's library stays
// loaded for it.
void startup_watch_shutdown(void);

#endif
