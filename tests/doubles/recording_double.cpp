// The call log and the scripts of the recording double.
#include "recording_double.h"

#include <array>
#include <atomic>
#include <cstring>

#include "double_internal.h"

namespace recording_double
{

namespace
{

// 32768 entries, reserved up front so that recording never reallocates and a returned entry
// pointer stays valid.
constexpr size_t log_capacity = 1 << 15;

std::array<call, log_capacity> log_entries;
// Counts every slot asked for, also those past the end, so it can exceed the capacity.
std::atomic<size_t> log_next{0};
std::atomic<size_t> log_dropped{0};

// Scripts and ordinals are indexed by the op's number. The scripts are plain vectors read without
// a lock; only the ordinals are atomic.
std::array<std::vector<int32_t>, static_cast<size_t>(op::count_)> scripts;
std::array<std::atomic<size_t>, static_cast<size_t>(op::count_)> ordinals;
std::vector<bool> null_beautifier_at;
process_hook hook;
std::array<std::function<void()>, static_cast<size_t>(op::count_)> call_hooks;
bool lookup_is_found = true;
std::string lookup_answer;

} // namespace

// The table must keep the order of the enum. A value outside it, count_ included, gives "?".
const char *op_name(op what)
{
    static const char *const names[] = {
        "tracker_create",    "tracker_detect",   "tracker_destroy",  "beautify_create",
        "beautify_setparam", "beautify_process", "beautify_destroy", "model_lookup",
        "model_free",        "gl_setup",         "gl_release",
    };
    int i = static_cast<int>(what);
    return i >= 0 && i < static_cast<int>(op::count_) ? names[i] : "?";
}

void reset()
{
    log_next.store(0, std::memory_order_relaxed);
    log_dropped.store(0, std::memory_order_relaxed);
    for (auto &s : scripts)
        s.clear();
    for (auto &o : ordinals)
        o.store(0, std::memory_order_relaxed);
    null_beautifier_at.clear();
    hook = nullptr;
    for (auto &h : call_hooks)
        h = nullptr;
    lookup_is_found = true;
    lookup_answer.clear();
    detail::reset_objects();
}

// Scripts and ordinals stay as they are, so the next scripted result carries on from where it was.
void clear_log()
{
    log_next.store(0, std::memory_order_relaxed);
    log_dropped.store(0, std::memory_order_relaxed);
}

std::vector<call> calls()
{
    size_t n = log_next.load(std::memory_order_relaxed);
    // The counter may have run past the end: after 32770 calls it reads 32770, but 32768 entries
    // exist and two were dropped.
    if (n > log_capacity)
        n = log_capacity;
    return std::vector<call>(log_entries.begin(), log_entries.begin() + n);
}

std::vector<call> calls_of(op what)
{
    std::vector<call> out;
    for (const call &c : calls())
        if (c.what == what)
            out.push_back(c);
    return out;
}

size_t count(op what)
{
    return calls_of(what).size();
}

std::vector<op> sequence(const std::vector<op> &keep)
{
    std::vector<op> out;
    for (const call &c : calls()) {
        bool wanted = keep.empty();
        for (op k : keep)
            wanted = wanted || k == c.what;
        if (wanted)
            out.push_back(c.what);
    }
    return out;
}

void script_results(op what, std::vector<int32_t> results)
{
    // The ordinal is not reset: a script set after two calls of this op starts at results[2].
    scripts[static_cast<size_t>(what)] = std::move(results);
}

void script_null_beautifier(std::vector<bool> null_at)
{
    null_beautifier_at = std::move(null_at);
}

void set_process_hook(process_hook h)
{
    hook = std::move(h);
}

void set_call_hook(op what, std::function<void()> h)
{
    call_hooks[static_cast<size_t>(what)] = std::move(h);
}

void set_lookup_result(const char *path, bool found)
{
    // A null path means not found, whatever `found` says.
    lookup_is_found = found && path;
    lookup_answer = path ? path : "";
}

bool lookup_found()
{
    return lookup_is_found;
}

const std::string &lookup_path()
{
    return lookup_answer;
}

size_t dropped()
{
    return log_dropped.load(std::memory_order_relaxed);
}

int32_t next_result(op what, int32_t fallback)
{
    size_t i = static_cast<size_t>(what);
    // Each caller draws its own ordinal, even when no script is set. With the script {5, -1} the
    // calls return 5, -1 and from then on the fallback.
    size_t n = ordinals[i].fetch_add(1, std::memory_order_relaxed);
    const std::vector<int32_t> &s = scripts[i];
    return n < s.size() ? s[n] : fallback;
}

// Claims a log entry for the caller to fill in; the pointer is never null.
call *record(op what)
{
    // The hook runs before a slot is taken, so calls other threads make while it holds this one
    // come earlier in the log.
    if (const std::function<void()> &h = call_hooks[static_cast<size_t>(what)])
        h();
    // The atomic increment gives each thread a slot of its own, so entries are written without a
    // lock.
    size_t n = log_next.fetch_add(1, std::memory_order_relaxed);
    if (n >= log_capacity) {
        log_dropped.fetch_add(1, std::memory_order_relaxed);
        // One spare entry per thread, so that callers past the end can still write their fields
        // without touching each other's.
        static thread_local call scratch;
        return &scratch;
    }
    call *c = &log_entries[n];
    // Emptying the log only rewinds the counter, so the slot may still hold an older call; fields
    // this op does not set must read as zero.
    std::memset(static_cast<void *>(c), 0, sizeof *c);
    c->what = what;
    c->thread = pthread_self();
    return c;
}

namespace detail
{

bool beautifier_null_at(size_t creation)
{
    // Creations past the end of the list succeed normally.
    return creation < null_beautifier_at.size() && null_beautifier_at[creation];
}

void run_process_hook(uint8_t *image, int32_t format, int32_t width, int32_t height, int32_t stride)
{
    if (hook)
        hook(image, format, width, height, stride);
}

} // namespace detail

} // namespace recording_double
