// A recording stand-in for the face-effects library: the seven calls of
// face_sdk.h record every call with its arguments, in the order made, and
// return results a test chooses. Tests link it instead of st_mobile.
//
// The log is lock-free on purpose: the double must not give the engine's
// threads any ordering of their own, or ThreadSanitizer would miss races
// in the engine. Read the log (calls(), count()) only at points where the
// threads that call the double are ordered with the reader by the engine
// itself (a served frame has returned, the worker has been joined).
#ifndef GLOWCAM_RECORDING_DOUBLE_H
#define GLOWCAM_RECORDING_DOUBLE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <pthread.h>

#include "face_sdk.h"

namespace recording_double
{

enum class op : int {
    tracker_create,
    tracker_detect,
    tracker_destroy,
    beautify_create,
    beautify_setparam,
    beautify_process,
    beautify_destroy,
    // Seams outside the SDK that other doubles record in the same log.
    model_lookup,
    model_free,
    gl_setup,
    gl_release,
    count_
};

const char *op_name(op what);

struct call {
    op what;
    pthread_t thread;
    st_handle_t handle;         // the handle passed; for a creation, the handle it made
    const void *handle_address; // creations: where the handle was written
    char text[96];              // tracker creation: model path; lookup: file name
    const void *pointer;        // lookup: path returned; free: path given back
    uint32_t config;            // tracker configuration
    const uint8_t *image;       // detection, process: (input) image
    int32_t format, width, height, stride, rotate;
    uint64_t detect_config;
    const void *record; // detection: record filled; process: record read
    uint8_t *image_out; // process: output image
    int32_t format_out;
    const void *record_out; // process: record to fill (null: none)
    int32_t param;          // setparam
    float value;            // setparam
    int32_t result;         // what the double returned
};

// Empties the log, the scripts, the hook and the counters. Only while no
// other thread can call the double.
void reset();

// Empties the log alone: handles made so far stay valid.
void clear_log();

// The log, in call order.
std::vector<call> calls();
std::vector<call> calls_of(op what);
size_t count(op what);
// The ops of the log in order, skipping those not in keep (empty: all).
std::vector<op> sequence(const std::vector<op> &keep = {});

// The n-th call (0-based) of what returns results[n]; later calls return the
// default (0, gl set-up: success). Set before the calling threads start.
void script_results(op what, std::vector<int32_t> results);
// The n-th beautifier creation leaves the handle null when null_at[n].
void script_null_beautifier(std::vector<bool> null_at);
// Runs inside each beautify process call with the output image, so a test
// can change the picture and see the change in the frame afterwards.
using process_hook = std::function<void(uint8_t *image, int32_t format, int32_t width,
                                        int32_t height, int32_t stride)>;
void set_process_hook(process_hook hook);

// Runs at the start of every call of what, on the calling thread, before
// the call does anything else: lets a test hold a thread inside a call or
// look at the engine's state at that moment. Set before the threads start.
void set_call_hook(op what, std::function<void()> hook);

// The path the data-file lookup hands out (a fresh heap copy per call), or
// null: the host finds no such file. Default: a path ending in the name.
void set_lookup_result(const char *path, bool found = true);

// Contract checks over the beautifier handles the double made.
// Entries into a call on a handle while another thread was inside a call
// on the same handle (ever; never reset except by reset()).
size_t beautifier_overlaps();
// Calls made on a beautifier handle after it was destroyed, or on one the
// double never made (including null).
size_t beautifier_misuses();
// Beautifiers created and not destroyed.
size_t beautifiers_alive();
// Log entries dropped because the log was full.
size_t dropped();

// For the other seam doubles: the next result of what, and a log entry
// (after running the call hook of what).
int32_t next_result(op what, int32_t fallback);
call *record(op what);
// The lookup's configured answer: found, and the path ("" when the default).
bool lookup_found();
const std::string &lookup_path();

} // namespace recording_double

#endif
