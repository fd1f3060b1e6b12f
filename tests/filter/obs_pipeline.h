// libobs's real render pipeline for the filter's tests, headless: libobs
// with its OpenGL renderer, a scene of two test sources that push frames
// of a photograph, a probe filter behind every other filter that keeps a
// copy of each frame it sees, and the canvas read back through a raw video
// callback.
#ifndef GLOWCAM_TESTS_OBS_PIPELINE_H
#define GLOWCAM_TESTS_OBS_PIPELINE_H

#include <cstdint>
#include <string>
#include <vector>

#include <obs.h>

#include "obs_frame.h"

constexpr uint32_t canvas_source_width = 512; // each source's cell on the canvas
constexpr uint32_t canvas_source_height = 512;
constexpr int canvas_source_count = 2;

// Frame planes one after the other (every plane of the format, alpha
// included), each row only its pixels' bytes.
typedef std::vector<uint8_t> packed_frame;
packed_frame pack_frame(const obs_frame &frame);

struct canvas_picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra; // rows packed
};

// libobs started, video reset with the OpenGL renderer, the log captured.
bool pipeline_start(std::string *error);
void pipeline_stop(void);

// Opens and initialises the module of a plugin folder; false if it did not
// load. The engine record, when the folder has one, goes to *record.
bool pipeline_load_module(const char *plugin_folder, const struct beautify_interface **record);

// The scene's test sources, 0 and 1, side by side on the canvas.
obs_source_t *pipeline_source(int index);

// Adds a filter to a source, ahead of the probe.
void pipeline_add_filter(int source, obs_source_t *filter);

// Removes a filter from a source (none: -1), releases it and waits until
// libobs has destroyed it.
bool pipeline_remove_filter(int source, obs_source_t *filter);

// The photograph as a frame of the given libobs video format.
const obs_frame &photo_frame(int32_t format);

// Pushes the frame to the source and waits until the probe filter has seen
// it (after all other filters); what the probe saw goes to *seen. false
// when it did not arrive in time. Frames are BT.601, of partial range
// unless full_range.
bool push_and_wait(int source, const obs_frame &frame, packed_frame *seen, bool full_range = false);

// Pushes the frame until the probe sees it changed (the engine took it),
// at most timeout_seconds; false if it never changed.
bool push_until_changed(int source, const obs_frame &frame, double timeout_seconds,
                        packed_frame *seen, bool full_range = false);

// The first canvas rendered after the probe saw its last frame: it shows
// that frame.
canvas_picture canvas_after_last_frame(void);

// obs_source_update run on libobs's graphics thread, where the filter's
// update runs too (deferred to the next video tick). libobs hands the
// settings a UI thread writes to that thread through atomics of its own,
// which ThreadSanitizer cannot see; run there, the hand-over is one it can
// (the task queue), and what it reports is about the filter alone.
void pipeline_update(obs_source_t *source, obs_data_t *settings);

// The filter's settings applied: pipeline_update, then waits until the
// filter's update has run (on libobs's next video tick).
bool update_and_wait(obs_source_t *filter, obs_data_t *settings);

// Log lines at warning level seen so far; waits up to timeout_seconds for
// one that contains `text`.
bool wait_for_warning(const std::string &text, double timeout_seconds);
std::vector<std::string> warnings(void);
// Every log line at info level and above seen so far.
std::vector<std::string> log_lines(void);

#endif
