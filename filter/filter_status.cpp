/*
 * Records what happens to each frame of a filter instance and turns the record into a localized
 * status line for the properties and the log. The note functions write the atomics in
 * filter_status, filter_status_figures copies them out, and filter_status_line words that copy.
 * filter_status_tick, driven by the video tick, compares the current state with what it last
 * showed to decide on a refresh or a log line. The engine's diagnostics are shared by all
 * instances and must be looked up before face counts are known.
 */
#include "filter_status.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <util/platform.h>

#include "beautify_diagnostics.h"
#include "engine_link.h"
#include "filter_texts.h"
#include "frame_layout.h"

static const char diagnostics_symbol[] = "beautify_get_diagnostics";

static const uint64_t ns_per_ms = 1000000;
static const uint64_t median_window_ns = 1000000000;
// An open properties view is refreshed soon after the engine's state, the
// faces tracked or a reason for passing frames through changes, and now and
// then while only the figures move. A refresh rebuilds every widget of the
// view, which ends a slider drag or closes an open list: never within a
// while of a settings change, and seldom otherwise.
static const uint64_t state_check_period_ns = 1000000000;
static const uint64_t figures_refresh_period_ns = 10000000000;
static const uint64_t refresh_quiet_ns = 3000000000;
// How often the status line goes to OBS's log while frames flow.
static const uint64_t log_period_ns = 300 * 1000000000ull;

// A served frame's word: the end in milliseconds above, the time in
// microseconds (at most the field's width) below.
static const int time_bits = 24;
// The largest time is 16,777,215 microseconds, about 16.8 seconds. The 40 bits above it hold some
// 34 years of milliseconds.
static const uint64_t time_field_max = (1u << time_bits) - 1;

// Stored as plain integers in last_outcome, and outcome_none must stay 0 to match that field's
// initial value.
enum outcome { outcome_none, outcome_served, outcome_refused };

// Null until filter_status_find_diagnostics accepts a record, and not changed after that. Atomic
// because the lookup and the face query can run on different threads.
static std::atomic<const struct beautify_diagnostics *> diagnostics{nullptr};

void filter_status_note_served(filter_status *status, uint64_t start_ns, uint64_t end_ns,
                               int32_t faces)
{
    status->faces.store(faces, std::memory_order_relaxed);
    // A longer time is cut to the field's maximum, since its extra bits would otherwise spill into
    // the end time. A call from 4,996,500,000 to 5,000,000,000 ns gives 3500 microseconds, stored
    // below an end of 5000 ms.
    const uint64_t micros = std::min<uint64_t>((end_ns - start_ns) / 1000, time_field_max);
    const uint64_t word = ((end_ns / ns_per_ms) << time_bits) | micros;
    // The counter runs on freely and the remainder picks the slot, overwriting the oldest time.
    // Its wrap at 2^32 does not break the sequence, because 256 divides 2^32.
    const uint32_t slot = status->next_time.load(std::memory_order_relaxed);
    status->times[slot % status_time_slots].store(word, std::memory_order_relaxed);
    status->next_time.store(slot + 1, std::memory_order_relaxed);
    // A separate load and store, not an atomic add: counts stay right only while a single thread
    // notes frames.
    status->served.store(status->served.load(std::memory_order_relaxed) + 1,
                         std::memory_order_relaxed);
    status->last_outcome.store(outcome_served, std::memory_order_relaxed);
}

void filter_status_note_passed(filter_status *status, pass_reason why, int32_t format)
{
    // The reason is used as an index, so it must be below pass_reason_count.
    std::atomic<uint64_t> &count = status->passed[why];
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // An unsupported format says nothing about whether the engine is ready, so it leaves
    // last_outcome alone; a frame passed as not ready marks it refused.
    if (why == pass_format)
        status->passed_format.store(format, std::memory_order_relaxed);
    else
        status->last_outcome.store(outcome_refused, std::memory_order_relaxed);
}

void filter_status_note_update(filter_status *status, bool any_effect, uint64_t now_ns)
{
    // The time stored here starts the quiet period that filter_status_tick waits out before a
    // refresh.
    status->any_effect.store(any_effect, std::memory_order_relaxed);
    status->last_update_ns.store(now_ns, std::memory_order_relaxed);
}

void filter_status_find_diagnostics(void)
{
    // Once found, later calls cost one load; until then each call tries again, so the engine
    // module may load after the first.
    if (diagnostics.load())
        return;
    using get_fn = const struct beautify_diagnostics *(*)(void);
    obs_module_t *module = obs_get_module(engine_module_name);
    if (!module)
        return;
    auto get = reinterpret_cast<get_fn>(os_dlsym(obs_get_module_lib(module), diagnostics_symbol));
    const struct beautify_diagnostics *found = get ? get() : nullptr;
    // A record is kept only if its version is 1 and its function is present, which lets
    // filter_status_faces call it without another check.
    if (found && found->version == 1 && found->faces_tracked)
        diagnostics.store(found);
}

int32_t filter_status_faces(void)
{
    const struct beautify_diagnostics *d = diagnostics.load();
    return d ? d->faces_tracked() : -1;
}

static double median_ms(const filter_status *status, uint64_t now_ns)
{
    // The min keeps the subtraction from wrapping while the clock is below one second: at 0.4 s
    // the window starts at 0, at 5 s it starts at 4000 ms.
    const uint64_t since_ms = (now_ns - std::min(now_ns, median_window_ns)) / ns_per_ms;
    std::vector<uint64_t> micros;
    micros.reserve(status_time_slots);
    for (const std::atomic<uint64_t> &slot : status->times) {
        const uint64_t word = slot.load(std::memory_order_relaxed);
        // A zero word is a slot not yet used. Slots are not cleared, so after a pause old times
        // are left out by their end time.
        if (word != 0 && (word >> time_bits) >= since_ms)
            micros.push_back(word & time_field_max);
    }
    if (micros.empty())
        return -1;
    // For an even count this is the upper of the two middle times: of 3000, 3500, 4000 and 9000
    // microseconds, index 2 gives 4.0 ms. nth_element puts just that one in place, with no full
    // sort.
    auto middle = micros.begin() + micros.size() / 2;
    std::nth_element(micros.begin(), middle, micros.end());
    return double(*middle) / 1000.0;
}

status_figures filter_status_figures(const filter_status *status, uint64_t now_ns)
{
    // Each figure is loaded on its own, so with frames flowing they may be a frame apart from one
    // another.
    status_figures f = {};
    f.engine_found = engine_link_record() != nullptr;
    f.any_effect = status->any_effect.load(std::memory_order_relaxed);
    f.outcome = status->last_outcome.load(std::memory_order_relaxed);
    f.faces = status->faces.load(std::memory_order_relaxed);
    f.median_ms = median_ms(status, now_ns);
    f.served = status->served.load(std::memory_order_relaxed);
    for (int r = 0; r < pass_reason_count; ++r)
        f.passed[r] = status->passed[r].load(std::memory_order_relaxed);
    f.passed_format = status->passed_format.load(std::memory_order_relaxed);
    return f;
}

static const char *text(filter_text which)
{
    return obs_module_text(filter_text_keys[which]);
}

static std::string count_text(uint64_t n)
{
    return std::to_string(n);
}

static std::string format_name(int32_t format)
{
    const frame_format_layout *layout = frame_format_layout_of(format);
    // A format without a layout is shown by its number.
    return layout ? layout->name : std::to_string(format);
}

std::string filter_status_line(const status_figures &f, const std::string &reason, bool *warning)
{
    std::vector<std::string> parts;
    *warning = false;
    // The order decides what is told: a missing or refusing engine comes before settings without
    // effect, so the fault shows even with every slider neutral. Starting remains for an engine
    // that is there but has neither served nor refused a frame.
    if (!f.engine_found || f.outcome == outcome_refused) {
        *warning = true;
        parts.push_back(reason.empty()
                            ? std::string(text(text_status_not_ready))
                            : filter_text_fill(text(text_status_not_ready_because), reason));
    } else if (!f.any_effect) {
        parts.push_back(text(text_status_no_effect));
    } else if (f.outcome == outcome_served) {
        parts.push_back(text(text_status_ready));
        parts.push_back(f.faces < 0
                            ? std::string(text(text_status_faces_unknown))
                            : filter_text_fill(text(text_status_faces), std::to_string(f.faces)));
        if (f.median_ms < 0) {
            parts.push_back(text(text_status_frame_time_none));
        } else {
            char ms[32];
            std::snprintf(ms, sizeof ms, "%.1f", f.median_ms);
            parts.push_back(filter_text_fill(text(text_status_frame_time), ms));
        }
    } else {
        parts.push_back(text(text_status_starting));
    }

    const uint64_t passed = f.passed[pass_format] + f.passed[pass_not_ready];
    std::string why;
    if (f.passed[pass_format] > 0)
        why = filter_text_fill(text(text_status_passed_format), count_text(f.passed[pass_format]),
                               format_name(f.passed_format));
    if (f.passed[pass_not_ready] > 0) {
        if (!why.empty())
            why += text(text_status_list_separator);
        why += filter_text_fill(text(text_status_passed_not_ready),
                                count_text(f.passed[pass_not_ready]));
    }
    // The passed part closes every line: a bare 0 when no frame was passed, else the count for
    // each reason that occurred.
    parts.push_back(filter_text_fill(text(text_status_passed), passed ? why : count_text(0)));

    std::string line;
    for (const std::string &p : parts) {
        if (!line.empty())
            line += text(text_status_separator);
        line += p;
    }
    return line;
}

std::string filter_status_line_at(const filter_status *status, uint64_t now_ns, bool *warning)
{
    return filter_status_line(filter_status_figures(status, now_ns), engine_link_status(), warning);
}

static void log_line(filter_text which, const filter_status *status, obs_source_t *source,
                     uint64_t now)
{
    const char *name = obs_source_get_name(source);
    bool warning;
    // The name may be null, which a std::string cannot be built from. The warning flag is required
    // by the call but not used for the log.
    const std::string line = filter_text_fill(text(which), name ? name : "",
                                              filter_status_line_at(status, now, &warning));
    filter_tell(LOG_INFO, line);
}

// What the status line says apart from its figures.
static uint64_t state_of(const filter_status *status)
{
    // Packs the state into one number, so a single comparison finds a change. Served, with an
    // effect, the engine found, nothing passed and 2 faces runs 1, 3, 7, 14, 28, then 28 * 1024 +
    // 3 = 28675. Passed counts enter only as zero or not, so a growing count is no change of
    // state. Adding 1 turns unknown faces (-1) into 0, and the factor 1024 leaves room for 1022
    // faces.
    uint64_t state = uint64_t(status->last_outcome.load(std::memory_order_relaxed));
    state = state * 2 + status->any_effect.load(std::memory_order_relaxed);
    state = state * 2 + (engine_link_record() != nullptr);
    for (const std::atomic<uint64_t> &passed : status->passed)
        state = state * 2 + (passed.load(std::memory_order_relaxed) > 0);
    return state * 1024 + uint64_t(int64_t(status->faces.load(std::memory_order_relaxed)) + 1);
}

// The counters only grow, so a different sum means that frames have flowed since.
static uint64_t frames_of(const filter_status *status)
{
    uint64_t frames = status->served.load(std::memory_order_relaxed);
    for (const std::atomic<uint64_t> &passed : status->passed)
        frames += passed.load(std::memory_order_relaxed);
    return frames;
}

void filter_status_tick(filter_status *status, obs_source_t *source, uint64_t now)
{
    if (now >= status->next_check_ns) {
        status->next_check_ns = now + state_check_period_ns;
        const uint64_t state = state_of(status), frames = frames_of(status);
        const bool due = state != status->refreshed_state ||
                         (frames != status->refreshed_frames &&
                          now - status->refreshed_ns >= figures_refresh_period_ns);
        const uint64_t updated = status->last_update_ns.load(std::memory_order_relaxed);
        // When the quiet period blocks a refresh, the refreshed_ fields stay as they were, so the
        // change is still due at the next check. After a settings change at 10 s, checks at 11 and
        // 12 s hold back and one at 13 s refreshes.
        if (due && now - updated >= refresh_quiet_ns) {
            status->refreshed_state = state;
            status->refreshed_frames = frames;
            status->refreshed_ns = now;
            obs_source_update_properties(source);
        }
    }
    // Zero means no log is planned yet, so the first line comes 300 seconds after the first tick,
    // not at once.
    if (status->next_log_ns == 0)
        status->next_log_ns = now + log_period_ns;
    if (now >= status->next_log_ns) {
        // Moved on even when no frame has flowed, so an idle filter is looked at once per period
        // and writes nothing.
        status->next_log_ns = now + log_period_ns;
        const uint64_t frames = frames_of(status);
        if (frames != status->frames_at_last_log) {
            status->frames_at_last_log = frames;
            log_line(text_log_status, status, source, now);
        }
    }
}

void filter_status_log_removal(const filter_status *status, obs_source_t *source, uint64_t now_ns)
{
    // Written without the check for new frames that the periodic line makes.
    log_line(text_log_removed, status, source, now_ns);
}
