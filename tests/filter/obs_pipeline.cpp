/*
 * Drives libobs with a scene of async test sources, each ending in a probe filter that packs and
 * counts the frames reaching it, while a raw video callback copies the canvas. These callbacks,
 * and those for logs and signals, write to one shared record under its lock and then wake its
 * condition. The waiting calls note a counter or time, act with the lock released, and wait for it
 * to move on. pipeline_start comes before the calls that use sources, and pipeline_stop ends the
 * run.
 */
#include "obs_pipeline.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include "shared_library.h"
#include <mutex>

#include <media-io/video-io.h>
#include <util/base.h>
#include <util/platform.h>

#include "frame_layout.h"
#include "image_io.h"
#include "obs_host.h"

#ifndef GLOWCAM_TESTDATA
#define GLOWCAM_TESTDATA "testdata"
#endif

static const char graphics_module[] = "libobs-opengl.so.1";
static const char test_source_id[] = "glowcam_test_frames";
static const char probe_filter_id[] = "glowcam_test_probe";
static const uint32_t canvas_fps = 60;
// Bounds the waits, so a frame or signal that does not come makes a call return instead of hanging
// the test.
static const auto arrival_timeout = std::chrono::seconds(20);

namespace
{

// The lock guards the counters, frames, canvas and log lines. The libobs handles and the plugin
// list are used without it, by the calls that set up, use and stop the pipeline.
struct pipeline {
    std::mutex lock;
    std::condition_variable cond;
    // Probe: frames seen per source, the last one's bytes.
    uint64_t probe_count[canvas_source_count] = {};
    packed_frame probe_last[canvas_source_count];
    uint64_t probe_time = 0; // os_gettime_ns() when the probe last saw a frame
    // Canvas: the last one read back and the time of the render it shows.
    uint64_t canvas_time = 0;
    canvas_picture canvas;
    // Log.
    std::vector<std::string> warnings;
    std::vector<std::string> info; // every line, warnings included
    // Counts rather than flags: a waiter compares with the value it noted before acting, so an
    // earlier event is not taken for its own.
    uint64_t updates = 0;
    uint64_t destroyed = 0;

    obs_scene_t *scene = nullptr;
    obs_source_t *sources[canvas_source_count] = {};
    obs_source_t *probes[canvas_source_count] = {};
    std::vector<obs_host_plugin> plugins;
};

pipeline pl;

} // namespace

// Every plane of the frame as libobs lays it out, each row only its
// samples' bytes.
static packed_frame pack_planes(int32_t format, uint32_t width, uint32_t height,
                                uint8_t *const *planes, const uint32_t *line_sizes)
{
    packed_frame out;
    const frame_format_layout *layout = frame_format_layout_of(format);
    // A format without a layout gives an empty result, not an error.
    if (!layout)
        return out;
    for (int p = 0; p < layout->plane_count; ++p) {
        const size_t bytes = size_t(frame_plane_row_bytes(layout->planes[p], width));
        const uint64_t rows = frame_plane_rows(layout->planes[p], height);
        for (uint64_t y = 0; y < rows; ++y) {
            // Steps by the line size but copies only the sample bytes, so two frames with
            // different row padding compare equal when their samples do.
            const uint8_t *row = planes[p] + size_t(y) * line_sizes[p];
            out.insert(out.end(), row, row + bytes);
        }
    }
    return out;
}

packed_frame pack_frame(const obs_frame &frame)
{
    return pack_planes(frame.format, frame.width, frame.height, frame.planes, frame.line_sizes);
}

// Takes pl.lock, which is not recursive: a thread that held it while calling libobs would deadlock
// here as soon as that call logged a line.
static void capture_log(int level, const char *format, va_list args, void *)
{
    if (level > LOG_INFO)
        return;
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    {
        std::lock_guard<std::mutex> lock(pl.lock);
        pl.info.push_back(text);
        // Lower levels are more severe, so this takes in errors as well as warnings.
        if (level <= LOG_WARNING)
            pl.warnings.push_back(text);
    }
    if (level <= LOG_WARNING)
        std::fprintf(stderr, "libobs: %s\n", text);
    pl.cond.notify_all();
}

// ------------------------------------------------------------ test source

static const char *test_source_name(void *)
{
    return "glowcam test frames";
}

static void *test_source_create(obs_data_t *, obs_source_t *source)
{
    // The source has no state of its own; it hands back its own pointer because a null result
    // would count as a failure.
    return source;
}

static void test_source_destroy(void *) {}

// ------------------------------------------------------------ probe filter

static const char *probe_name(void *)
{
    return "glowcam test probe";
}

static void *probe_create(obs_data_t *settings, obs_source_t *)
{
    // The source's index plus one: libobs takes a null result as a failure.
    return reinterpret_cast<void *>(intptr_t(obs_data_get_int(settings, "index") + 1));
}

static void probe_destroy(void *) {}

// Returning the frame passes it on unaltered to the rest of the chain; the probe keeps a packed
// copy, not the frame.
static struct obs_source_frame *probe_video(void *data, struct obs_source_frame *frame)
{
    const int index = int(reinterpret_cast<intptr_t>(data)) - 1;
    packed_frame seen =
        pack_planes(frame->format, frame->width, frame->height, frame->data, frame->linesize);
    {
        std::lock_guard<std::mutex> lock(pl.lock);
        // The packing was done before taking the lock, and the swap moves no frame bytes, so
        // waiting threads are held up only briefly.
        pl.probe_last[index].swap(seen);
        pl.probe_count[index]++;
        pl.probe_time = os_gettime_ns();
    }
    pl.cond.notify_all();
    return frame;
}

// ------------------------------------------------------------ canvas

static void canvas_frame(void *, struct video_data *frame)
{
    // The picture and its timestamp change under one lock, so a waiter that sees a new time also
    // gets the picture belonging to it.
    std::lock_guard<std::mutex> lock(pl.lock);
    canvas_picture &c = pl.canvas;
    c.width = canvas_source_width * canvas_source_count;
    c.height = canvas_source_height;
    c.bgra.resize(size_t(c.width) * c.height * 4);
    // Copied row by row because the line size may be larger than four bytes times the width, while
    // the stored picture has no gaps.
    for (uint32_t y = 0; y < c.height; ++y)
        std::memcpy(c.bgra.data() + size_t(y) * c.width * 4,
                    frame->data[0] + size_t(y) * frame->linesize[0], size_t(c.width) * 4);
    pl.canvas_time = frame->timestamp;
    pl.cond.notify_all();
}

static void filter_updated(void *, calldata_t *)
{
    {
        std::lock_guard<std::mutex> lock(pl.lock);
        pl.updates++;
    }
    pl.cond.notify_all();
}

// ------------------------------------------------------------ set-up

// libobs closes its renderer at shutdown, and the renderer unloads the EGL
// and GLX libraries it brought in: held here, what they keep until exit
// stays nameable for LeakSanitizer (tests/gl/lsan-mesa.supp).
static void keep_renderer_loaded(void)
{
    const char *libraries[] = {graphics_module, "libEGL.so.1", "libEGL_mesa.so.0"};
    for (const char *name : libraries)
        shared_library_open_for_good(name);
}

bool pipeline_start(std::string *error)
{
    keep_renderer_loaded();
    // Set before obs_startup, so that lines logged during start-up are captured too.
    base_set_log_handler(capture_log, nullptr);
    if (!obs_startup("en-US", nullptr, nullptr)) {
        *error = "libobs did not start";
        return false;
    }
    obs_video_info ovi = {};
    ovi.graphics_module = graphics_module;
    ovi.fps_num = canvas_fps;
    ovi.fps_den = 1;
    // Canvas and output have the same size, so no pixel is rescaled on its way to canvas_frame.
    // The width holds the sources side by side.
    ovi.base_width = ovi.output_width = canvas_source_width * canvas_source_count;
    ovi.base_height = ovi.output_height = canvas_source_height;
    // canvas_frame relies on this format: it copies one plane at four bytes per pixel.
    ovi.output_format = VIDEO_FORMAT_BGRA;
    ovi.adapter = 0;
    ovi.gpu_conversion = true;
    ovi.colorspace = VIDEO_CS_709;
    ovi.range = VIDEO_RANGE_PARTIAL;
    ovi.scale_type = OBS_SCALE_POINT;
    int video = obs_reset_video(&ovi);
    if (video != OBS_VIDEO_SUCCESS) {
        *error = "obs_reset_video failed: " + std::to_string(video);
        return false;
    }

    // Also what obs_wait_for_destroy_queue needs: an audio thread.
    obs_audio_info oai = {};
    oai.samples_per_sec = 48000;
    oai.speakers = SPEAKERS_STEREO;
    if (!obs_reset_audio(&oai)) {
        *error = "obs_reset_audio failed";
        return false;
    }

    static obs_source_info source_info = {};
    source_info.id = test_source_id;
    source_info.type = OBS_SOURCE_TYPE_INPUT;
    source_info.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    source_info.get_name = test_source_name;
    source_info.create = test_source_create;
    source_info.destroy = test_source_destroy;
    obs_register_source(&source_info);

    static obs_source_info probe_info = {};
    probe_info.id = probe_filter_id;
    probe_info.type = OBS_SOURCE_TYPE_FILTER;
    probe_info.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    probe_info.get_name = probe_name;
    probe_info.create = probe_create;
    probe_info.destroy = probe_destroy;
    probe_info.filter_video = probe_video;
    obs_register_source(&probe_info);

    pl.scene = obs_scene_create("glowcam test scene");
    for (int i = 0; i < canvas_source_count; ++i) {
        std::string name = "glowcam frames " + std::to_string(i);
        pl.sources[i] = obs_source_create(test_source_id, name.c_str(), nullptr, nullptr);
        // Unbuffered, a source shows its latest frame instead of timing frames by their
        // timestamps, which push() makes up.
        obs_source_set_async_unbuffered(pl.sources[i], true);
        obs_sceneitem_t *item = obs_scene_add(pl.scene, pl.sources[i]);
        vec2 at = {float(canvas_source_width * i), 0.0f};
        obs_sceneitem_set_pos(item, &at);
        obs_data_t *settings = obs_data_create();
        // probe_create reads this index, and probe_video uses it to choose the slot it writes, so
        // it must match the source's place in pl.sources.
        obs_data_set_int(settings, "index", i);
        pl.probes[i] = obs_source_create_private(probe_filter_id, "probe", settings);
        obs_data_release(settings);
        obs_source_filter_add(pl.sources[i], pl.probes[i]);
    }
    obs_set_output_source(0, obs_scene_get_source(pl.scene));
    // With null for the conversion, frames arrive in the output format and size set above.
    obs_add_raw_video_callback(nullptr, canvas_frame, nullptr);
    return true;
}

void pipeline_stop(void)
{
    // The callback goes first, then the scene leaves the output, and only then are the references
    // from pipeline_start released, before libobs shuts down.
    obs_remove_raw_video_callback(canvas_frame, nullptr);
    obs_set_output_source(0, nullptr);
    for (int i = 0; i < canvas_source_count; ++i) {
        obs_source_release(pl.probes[i]);
        obs_source_release(pl.sources[i]);
    }
    obs_scene_release(pl.scene);
    obs_shutdown();
}

bool pipeline_load_module(const char *plugin_folder, const struct beautify_interface **record)
{
    obs_host_plugin plugin;
    obs_host_open_plugin(plugin_folder, &plugin);
    if (record)
        *record = plugin.record;
    // The plugin is kept even when it did not load; the result alone tells the caller.
    pl.plugins.push_back(plugin);
    return plugin.loaded;
}

obs_source_t *pipeline_source(int index)
{
    return pl.sources[index];
}

// The probe stays behind every other filter of the source: filters of an
// async source see a frame in the order they were added.
static void keep_probe_last(int source)
{
    // Removing and adding again moves the probe to the end. pl.probes holds a reference of its
    // own, so the removal does not destroy it.
    obs_source_filter_remove(pl.sources[source], pl.probes[source]);
    obs_source_filter_add(pl.sources[source], pl.probes[source]);
}

const obs_frame &photo_frame(int32_t format)
{
    // One frame is made per format and then reused. A std::map does not move its elements, so
    // references handed out earlier stay good as formats are added.
    static std::map<int32_t, obs_frame> frames;
    auto found = frames.find(format);
    if (found != frames.end())
        return found->second;
    // The photo is read once, at the first call. If that fails, the error is printed and whatever
    // image_read left in the picture is used.
    static rgb_picture photo = [] {
        rgb_picture p;
        std::string error;
        if (!image_read(std::string(GLOWCAM_TESTDATA) + "/astronaut.png", &p, &error))
            std::fprintf(stderr, "%s\n", error.c_str());
        return p;
    }();
    obs_frame &frame = frames[format];
    obs_frame_from_rgb(photo, format, &frame);
    return frame;
}

static uint64_t next_timestamp = 1;

void pipeline_add_filter(int source, obs_source_t *filter)
{
    obs_source_filter_add(pl.sources[source], filter);
    keep_probe_last(source);
}

static void filter_destroyed(void *, calldata_t *)
{
    {
        std::lock_guard<std::mutex> lock(pl.lock);
        pl.destroyed++;
    }
    pl.cond.notify_all();
}

// Gives up the caller's reference, so the filter must not be used afterwards. A negative source is
// for a filter that is on none of the sources. The result is false if the destroy signal does not
// come in time.
bool pipeline_remove_filter(int source, obs_source_t *filter)
{
    signal_handler_t *signals = obs_source_get_signal_handler(filter);
    signal_handler_connect(signals, "destroy", filter_destroyed, nullptr);
    std::unique_lock<std::mutex> lock(pl.lock);
    // Noted before the release: the signal may come before the wait begins, and the wait then ends
    // at once.
    const uint64_t before = pl.destroyed;
    lock.unlock();
    if (source >= 0)
        obs_source_filter_remove(pl.sources[source], filter);
    obs_source_release(filter);
    lock.lock();
    // libobs drops its own references on its threads; the filter's data
    // goes on libobs's destruction queue after the signal.
    bool gone = pl.cond.wait_for(lock, arrival_timeout, [&] { return pl.destroyed > before; });
    // Released before waiting for the destruction queue, since work done there may log and
    // capture_log needs this lock.
    lock.unlock();
    // Its result tells whether it had anything to wait for.
    obs_wait_for_destroy_queue();
    return gone;
}

static void push(int source, const obs_frame &frame, bool full_range)
{
    obs_source_frame f = {};
    for (int p = 0; p < MAX_AV_PLANES; ++p) {
        f.data[p] = frame.planes[p];
        f.linesize[p] = frame.line_sizes[p];
    }
    f.width = frame.width;
    f.height = frame.height;
    f.format = video_format(frame.format);
    // Each push is stamped 1 ms after the one before, across all sources: 1000000, 2000000 and so
    // on.
    f.timestamp = next_timestamp++ * 1000000;
    f.full_range = full_range;
    // Fills in the matrix and limits that go with the range, so that these agree with the
    // full_range flag.
    video_format_get_parameters_for_format(
        VIDEO_CS_601, full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL, f.format, f.color_matrix,
        f.color_range_min, f.color_range_max);
    obs_source_output_video(pl.sources[source], &f);
}

bool push_and_wait(int source, const obs_frame &frame, packed_frame *seen, bool full_range)
{
    std::unique_lock<std::mutex> lock(pl.lock);
    // The count is read before the push, so a frame that reaches the probe before the wait starts
    // is still noticed. One more frame on this source ends the wait, whichever push it came from.
    const uint64_t before = pl.probe_count[source];
    lock.unlock();
    push(source, frame, full_range);
    lock.lock();
    if (!pl.cond.wait_for(lock, arrival_timeout, [&] { return pl.probe_count[source] > before; }))
        return false;
    if (seen)
        *seen = pl.probe_last[source];
    return true;
}

// Pushes the same frame again and again until the probe sees other bytes, for filters that let
// frames through before they start to work. The deadline is checked between pushes, so a last wait
// may run past it by up to arrival_timeout.
bool push_until_changed(int source, const obs_frame &frame, double timeout_seconds,
                        packed_frame *seen, bool full_range)
{
    const packed_frame original = pack_frame(frame);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(int64_t(timeout_seconds * 1000));
    packed_frame got;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!push_and_wait(source, frame, &got, full_range))
            return false;
        if (got != original) {
            if (seen)
                seen->swap(got);
            return true;
        }
    }
    return false;
}

// A raw frame carries the time of the video tick that rendered it, and a
// tick renders no earlier than its time, and an unbuffered source shows its
// latest frame. But while the graphics thread lags, libobs's video output
// repeats its last render under the times of the ticks it missed, so a canvas
// of a later time than the probe's sighting may still be an older picture.
// Every repeat carries the time of a tick that passed before the first of
// them reaches us: a canvas whose time is later than that arrival was
// rendered afterwards, so it shows the latest frame.
canvas_picture canvas_after_last_frame(void)
{
    std::unique_lock<std::mutex> lock(pl.lock);
    const uint64_t seen = pl.probe_time;
    // If no later canvas comes in time, the last one held is returned, without a sign that it may
    // be old.
    if (!pl.cond.wait_for(lock, arrival_timeout, [&] { return pl.canvas_time > seen; }))
        return pl.canvas;
    const uint64_t arrived = os_gettime_ns();
    pl.cond.wait_for(lock, arrival_timeout, [&] { return pl.canvas_time > arrived; });
    return pl.canvas;
}

namespace
{
struct settings_update {
    obs_source_t *source;
    obs_data_t *settings;
};

void update_on_this_thread(void *param)
{
    const settings_update *u = static_cast<const settings_update *>(param);
    obs_source_update(u->source, u->settings);
}
} // namespace

void pipeline_update(obs_source_t *source, obs_data_t *settings)
{
    // This lives on the caller's stack, which works because the final `true` makes obs_queue_task
    // wait until the graphics thread has run the task. Call it without pl.lock: callbacks there
    // need it.
    settings_update u = {source, settings};
    obs_queue_task(OBS_TASK_GRAPHICS, update_on_this_thread, &u, true);
}

bool update_and_wait(obs_source_t *filter, obs_data_t *settings)
{
    signal_handler_t *signals = obs_source_get_signal_handler(filter);
    signal_handler_connect(signals, "update", filter_updated, nullptr);
    std::unique_lock<std::mutex> lock(pl.lock);
    // The counter is shared by all filters, and the signal is connected only for this call, so the
    // increase comes from the filter being updated.
    const uint64_t before = pl.updates;
    lock.unlock();
    pipeline_update(filter, settings);
    lock.lock();
    bool done = pl.cond.wait_for(lock, arrival_timeout, [&] { return pl.updates > before; });
    lock.unlock();
    signal_handler_disconnect(signals, "update", filter_updated, nullptr);
    return done;
}

bool wait_for_warning(const std::string &text, double timeout_seconds)
{
    std::unique_lock<std::mutex> lock(pl.lock);
    // Searches all warnings since the start, so one logged before the call ends the wait at once.
    return pl.cond.wait_for(lock, std::chrono::milliseconds(int64_t(timeout_seconds * 1000)), [&] {
        for (const std::string &w : pl.warnings)
            if (w.find(text) != std::string::npos)
                return true;
        return false;
    });
}

std::vector<std::string> warnings(void)
{
    // The caller gets a copy made under the lock, as libobs's threads may add lines at the same
    // time.
    std::lock_guard<std::mutex> lock(pl.lock);
    return pl.warnings;
}

std::vector<std::string> log_lines(void)
{
    std::lock_guard<std::mutex> lock(pl.lock);
    return pl.info;
}
