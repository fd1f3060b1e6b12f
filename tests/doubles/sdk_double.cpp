// The seven face-SDK calls of the recording double.
#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include "double_internal.h"
#include "face_sdk.h"
#include "recording_double.h"

namespace
{

// Implements the SDK calls by logging their arguments and returning scripted results, with no
// image work of its own. Handles are addresses of slots in two fixed arrays, given out in creation
// order and not reused until reset_objects, so a destroyed handle is still recognised. A call
// takes its entry from record, fills it in and, unless it is a destroy, asks next_result what to
// return. Calls on an existing beautifier also hold a beautifier_use throughout, which counts
// overlaps and misuses. The shared slots and counters use relaxed atomics, so they order no
// caller's memory accesses.
enum object_state : int { unused, alive, destroyed };

// users is the number of calls now inside a beautifier; for trackers it stays 0, as only their
// state is followed.
struct sdk_object {
    std::atomic<int> users{0};
    std::atomic<int> state{unused};
};

// An upper bound on beautifier creations between two resets, since slots are not reused; creations
// beyond it get a null handle.
constexpr size_t object_capacity = 4096;
std::array<sdk_object, object_capacity> beautifiers;
std::array<sdk_object, 64> trackers;
// The creation counters double as the index of the next slot and may run past the end of their
// arrays, so each creation checks the bound.
std::atomic<size_t> beautifiers_made{0};
std::atomic<size_t> trackers_made{0};
std::atomic<size_t> overlaps{0};
std::atomic<size_t> misuses{0};

// What a failed tracker creation leaves in the handle: not null, so that an
// engine which trusted it would be caught destroying it.
sdk_object failed_tracker;

// Compares addresses and never dereferences the handle, so a null or foreign pointer simply gives
// null.
template <size_t N> sdk_object *find(std::array<sdk_object, N> &objects, st_handle_t handle)
{
    for (sdk_object &o : objects)
        if (&o == handle)
            return &o;
    return nullptr;
}

// Marks a beautifier as in use for the duration of one call, and counts a
// second thread entering meanwhile. Relaxed atomics only: no ordering is
// given to the callers.
class beautifier_use
{
  public:
    explicit beautifier_use(st_handle_t handle) : object_(find(beautifiers, handle))
    {
        // A destroyed handle is counted here and still tracked below, while an unknown one has no
        // slot and is only counted.
        if (!object_ || object_->state.load(std::memory_order_relaxed) != alive)
            misuses.fetch_add(1, std::memory_order_relaxed);
        if (!object_)
            return;
        // fetch_add returns the earlier value: the first thread sees 0, a second one inside at the
        // same time sees 1 and adds one overlap.
        if (object_->users.fetch_add(1, std::memory_order_relaxed) != 0)
            overlaps.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::yield(); // widens the window in which a second user would be seen
    }
    ~beautifier_use()
    {
        // Undoes the constructor's increment, which was skipped for unknown handles.
        if (object_)
            object_->users.fetch_sub(1, std::memory_order_relaxed);
    }
    sdk_object *object() const { return object_; }

  private:
    sdk_object *object_;
};

// The handle and image description that detection and beautify share.
void record_image(recording_double::call *c, st_handle_t handle, const uint8_t *image,
                  int32_t pixel_format, int32_t width, int32_t height, int32_t stride,
                  int32_t rotate)
{
    c->handle = handle;
    c->image = image;
    c->format = pixel_format;
    c->width = width;
    c->height = height;
    c->stride = stride;
    c->rotate = rotate;
}

// A null src leaves dst untouched. Longer text is cut: a 96-byte field keeps 95 characters and the
// terminator.
void copy_text(char *dst, size_t size, const char *src)
{
    if (!src)
        return;
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

} // namespace

namespace recording_double
{

size_t beautifier_overlaps()
{
    return overlaps.load(std::memory_order_relaxed);
}

size_t beautifier_misuses()
{
    return misuses.load(std::memory_order_relaxed);
}

size_t beautifiers_alive()
{
    size_t n = 0;
    for (const sdk_object &o : beautifiers)
        n += o.state.load(std::memory_order_relaxed) == alive;
    return n;
}

namespace detail
{

// No call may be in progress. A beautifier_use still open would take users from 0 to -1 on
// leaving, and the next call on that slot would count a false overlap. Handles from before the
// reset must be dropped too, since the same slots are handed out again.
void reset_objects()
{
    for (sdk_object &o : beautifiers) {
        o.users.store(0, std::memory_order_relaxed);
        o.state.store(unused, std::memory_order_relaxed);
    }
    for (sdk_object &o : trackers)
        o.state.store(unused, std::memory_order_relaxed);
    beautifiers_made.store(0, std::memory_order_relaxed);
    trackers_made.store(0, std::memory_order_relaxed);
    overlaps.store(0, std::memory_order_relaxed);
    misuses.store(0, std::memory_order_relaxed);
}

} // namespace detail
} // namespace recording_double

using recording_double::call;
using recording_double::op;

extern "C" st_result_t st_mobile_human_action_create(const char *model_path, uint32_t config,
                                                     st_handle_t *handle)
{
    call *c = recording_double::record(op::tracker_create);
    // The text is copied so that the log does not depend on the caller keeping the string; the
    // pointer below records only which address was passed.
    copy_text(c->text, sizeof c->text, model_path);
    c->pointer = model_path;
    c->config = config;
    c->handle_address = handle;
    c->result = recording_double::next_result(op::tracker_create, 0);
    if (c->result == 0) {
        // Only successful creations use up a slot. The 65th since a reset still returns success
        // but with a null handle.
        size_t n = trackers_made.fetch_add(1, std::memory_order_relaxed);
        sdk_object *t = n < trackers.size() ? &trackers[n] : nullptr;
        if (t)
            t->state.store(alive, std::memory_order_relaxed);
        c->handle = t;
    } else {
        // This object is outside the trackers array, so find misses it and a later detect or
        // destroy counts as a misuse.
        c->handle = &failed_tracker;
    }
    if (handle)
        *handle = c->handle;
    return c->result;
}

extern "C" st_result_t st_mobile_human_action_detect(st_handle_t handle, const uint8_t *image,
                                                     int32_t pixel_format, int32_t width,
                                                     int32_t height, int32_t stride, int32_t rotate,
                                                     uint64_t detect_config,
                                                     st_mobile_human_action_t *result)
{
    call *c = recording_double::record(op::tracker_detect);
    record_image(c, handle, image, pixel_format, width, height, stride, rotate);
    c->detect_config = detect_config;
    // Only the address is logged; the double writes nothing into the record.
    c->record = result;
    sdk_object *t = find(trackers, handle);
    // Tracker misuses go into the same counter that beautifier_misuses returns.
    if (!t || t->state.load(std::memory_order_relaxed) != alive)
        misuses.fetch_add(1, std::memory_order_relaxed);
    c->result = recording_double::next_result(op::tracker_detect, 0);
    return c->result;
}

extern "C" void st_mobile_human_action_destroy(st_handle_t handle)
{
    call *c = recording_double::record(op::tracker_destroy);
    c->handle = handle;
    sdk_object *t = find(trackers, handle);
    // A second destroy finds the state already changed and is counted.
    if (!t || t->state.load(std::memory_order_relaxed) != alive)
        misuses.fetch_add(1, std::memory_order_relaxed);
    else
        t->state.store(destroyed, std::memory_order_relaxed);
}

extern "C" st_result_t st_mobile_beautify_create(st_handle_t *handle)
{
    call *c = recording_double::record(op::beautify_create);
    c->handle_address = handle;
    c->result = recording_double::next_result(op::beautify_create, 0);
    // Unlike a tracker, a beautifier gets its slot whatever the scripted result, so a failing
    // creation can still leave a live handle. A creation scripted to give null uses up its number:
    // if the first is null, the second gets slot 1.
    size_t n = beautifiers_made.fetch_add(1, std::memory_order_relaxed);
    sdk_object *b = nullptr;
    if (!recording_double::detail::beautifier_null_at(n) && n < beautifiers.size()) {
        b = &beautifiers[n];
        b->state.store(alive, std::memory_order_relaxed);
    }
    c->handle = b;
    if (handle)
        *handle = b;
    return c->result;
}

extern "C" st_result_t st_mobile_beautify_setparam(st_handle_t handle, int32_t param, float value)
{
    // Taken before record, which runs the test's call hook: a thread held in that hook already
    // counts as inside, so a second caller shows up as an overlap.
    beautifier_use use(handle);
    call *c = recording_double::record(op::beautify_setparam);
    c->handle = handle;
    c->param = param;
    c->value = value;
    c->result = recording_double::next_result(op::beautify_setparam, 0);
    return c->result;
}

extern "C" st_result_t st_mobile_beautify_process_buffer(
    st_handle_t handle, const uint8_t *image_in, int32_t pixel_format_in, int32_t width,
    int32_t height, int32_t stride, int32_t rotate, const st_mobile_human_action_t *human_action,
    uint8_t *image_out, int32_t pixel_format_out, st_mobile_human_action_t *human_action_out)
{
    beautifier_use use(handle);
    call *c = recording_double::record(op::beautify_process);
    record_image(c, handle, image_in, pixel_format_in, width, height, stride, rotate);
    c->record = human_action;
    c->image_out = image_out;
    c->format_out = pixel_format_out;
    c->record_out = human_action_out;
    // Runs before the result is chosen, so the picture is changed even when the call is scripted
    // to fail.
    recording_double::detail::run_process_hook(image_out, pixel_format_out, width, height, stride);
    c->result = recording_double::next_result(op::beautify_process, 0);
    return c->result;
}

extern "C" void st_mobile_beautify_destroy(st_handle_t handle)
{
    beautifier_use use(handle);
    call *c = recording_double::record(op::beautify_destroy);
    c->handle = handle;
    // The slot is only marked, so later calls on this handle are still found and counted as
    // misuses. use leaves the slot after this, at the end of the function.
    if (use.object())
        use.object()->state.store(destroyed, std::memory_order_relaxed);
}
