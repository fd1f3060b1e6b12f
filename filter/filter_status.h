// What one filter instance has seen of the engine, for the status line at
// the top of its properties and its line in OBS's log: frames served and
// the engine's time for each, frames passed through untouched and why, and
// the faces the engine found in the last of them. The video callback notes each frame with a
// few relaxed atomic stores and no lock; anything may read at any time.
#ifndef GLOWCAM_FILTER_STATUS_H
#define GLOWCAM_FILTER_STATUS_H

#include <atomic>
#include <cstdint>
#include <string>

#include <obs-module.h>

// Why a frame went on untouched.
enum pass_reason {
    pass_format,    // the engine does not take the frame's format
    pass_not_ready, // no engine, or it refused the frame (not ready)
    pass_reason_count
};

// Frame times kept: at least a second's worth at any frame rate OBS runs.
constexpr int status_time_slots = 256;

struct filter_status {
    std::atomic<uint64_t> served{0};
    std::atomic<uint64_t> passed[pass_reason_count] = {};
    std::atomic<int32_t> passed_format{0}; // the last format passed for its format
    std::atomic<int32_t> last_outcome{0};  // 0 none yet, 1 served, 2 refused
    std::atomic<int32_t> faces{-1};        // in the last frame served; -1 unknown
    // Each served frame: when it ended (milliseconds) and its time
    // (microseconds) in one word, so a reader never sees half of one.
    std::atomic<uint64_t> times[status_time_slots] = {};
    std::atomic<uint32_t> next_time{0};

    std::atomic<uint64_t> last_update_ns{0}; // the last settings update
    std::atomic<bool> any_effect{false};     // as the last update left them
    // The video tick's own: what the properties showed at their last
    // refresh, and when it next looks and logs.
    uint64_t next_check_ns = 0;
    uint64_t refreshed_ns = 0;
    uint64_t refreshed_state = 0;
    uint64_t refreshed_frames = 0;
    uint64_t next_log_ns = 0;
    uint64_t frames_at_last_log = 0;
};

// Video thread: a frame the engine took (process_frame returned 0), with
// the clock (os_gettime_ns) before and after the call and the faces the
// engine found in it (filter_status_faces right after the call).
void filter_status_note_served(filter_status *status, uint64_t start_ns, uint64_t end_ns,
                               int32_t faces);

// Video thread: a frame passed through untouched, and why. format is the
// frame's libobs video format.
void filter_status_note_passed(filter_status *status, pass_reason why, int32_t format);

// UI thread: the settings changed at now_ns (the properties are not
// refreshed while a user moves a slider); any_effect: some value is not
// neutral.
void filter_status_note_update(filter_status *status, bool any_effect, uint64_t now_ns);

// The figures as of now (os_gettime_ns).
struct status_figures {
    bool engine_found; // the engine's record is there
    bool any_effect;   // some setting is not neutral
    int outcome;       // as last_outcome
    int32_t faces;     // -1: unknown
    double median_ms;  // over the last second; < 0: no frame in it
    uint64_t served;
    uint64_t passed[pass_reason_count];
    int32_t passed_format;
};
status_figures filter_status_figures(const filter_status *status, uint64_t now_ns);

// The status line in the module's locale; reason: why the engine is not
// there or not ready ("" when unknown). warning: the line tells of a fault.
std::string filter_status_line(const status_figures &figures, const std::string &reason,
                               bool *warning);

// Video tick: now and then refreshes the properties of `source` (while
// they are open, OBS shows the new status line) and writes the status line
// to OBS's log while frames flow. Cheap when it has nothing to do.
void filter_status_tick(filter_status *status, obs_source_t *source, uint64_t now_ns);

// At the filter's removal: its last line in OBS's log.
void filter_status_log_removal(const filter_status *status, obs_source_t *source, uint64_t now_ns);

// The status line as of now_ns, for the properties.
std::string filter_status_line_at(const filter_status *status, uint64_t now_ns, bool *warning);

// The faces in the last frame the engine served, -1 when it does not tell:
// right after an instance's process_frame, under the lock that keeps other
// instances' frames out, the faces of that instance's frame. The lookup of
// the engine's diagnostics runs until it finds the engine module (UI
// thread: filter creation).
void filter_status_find_diagnostics(void);
int32_t filter_status_faces(void);

#endif
