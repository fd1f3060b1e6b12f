// Each filter instance keeps its own settings; the engine has one set of
// values. Before an instance hands over a frame, it makes the engine's
// values its own if another instance (or a change of its own settings) set
// them last. A shared generation counter tells that cheaply; only values
// that differ from what the engine holds are set again, since every value
// set makes the beautifier rebuild its tables.
#include "face_beautify_filter.h"

#include <cstdint>
#include <mutex>
#include <string>

#include <media-io/video-io.h>
#include <util/platform.h>

#include "engine_link.h"
#include "filter_settings.h"
#include "filter_status.h"
#include "format_notice.h"
#include "frame_range.h"

const char face_beautify_filter_id[] = "glowcam_face_beautify";

namespace
{

struct beautify_filter {
    obs_source_t *source;
    // Written by updates on the UI thread, read by the video callback; an
    // update never waits for a frame of any instance in the engine.
    std::mutex settings_lock;
    filter_values values;        // settings_lock
    bool any_effect;             // settings_lock
    bool values_changed;         // settings_lock: the engine may not hold this instance's values
    uint64_t applied_generation; // engine_values_lock; 0 before the first frame
    std::string last_preset;     // UI thread
    format_notice formats_told;
    frame_range_keep range; // a full-range frame's samples while the engine has it
    filter_status status;
};

// Shared by every instance: held while one instance's values go to the
// engine and its frame goes through, so that no other instance's values
// come between the two. Taken before an instance's settings_lock.
std::mutex engine_values_lock;
uint64_t engine_values_generation;
float engine_values[param_name_count];
bool engine_value_known[param_name_count];

} // namespace

// engine_values_lock held.
static void make_engine_values_mine(beautify_filter *f, const struct beautify_interface *engine)
{
    filter_values values;
    {
        std::lock_guard<std::mutex> lock(f->settings_lock);
        if (!f->values_changed && f->applied_generation != 0 &&
            f->applied_generation == engine_values_generation)
            return;
        values = f->values;
        f->values_changed = false;
    }
    for (int i = 0; i < param_name_count; ++i) {
        const float v = values.value[i];
        if (engine_value_known[i] && engine_values[i] == v)
            continue;
        engine->set_param(param_name_table[i].name, v);
        engine_values[i] = v;
        engine_value_known[i] = true;
    }
    f->applied_generation = ++engine_values_generation;
}

static const char *filter_get_name(void *)
{
    return obs_module_text("FaceBeautify");
}

static void filter_update(void *data, obs_data_t *settings)
{
    auto *f = static_cast<beautify_filter *>(data);
    filter_settings_migrate(settings);
    f->last_preset = filter_settings_reconcile(settings, f->last_preset.c_str());
    filter_values values;
    filter_settings_read(settings, &values);
    std::lock_guard<std::mutex> lock(f->settings_lock);
    f->values = values;
    f->any_effect = filter_values_any_effect(values);
    f->values_changed = true;
    filter_status_note_update(&f->status, f->any_effect, os_gettime_ns());
}

static void *filter_create(obs_data_t *settings, obs_source_t *source)
{
    auto *f = new beautify_filter();
    f->source = source;
    filter_update(f, settings);
    engine_link_acquire();
    filter_status_find_diagnostics();
    return f;
}

static void filter_destroy(void *data)
{
    auto *f = static_cast<beautify_filter *>(data);
    filter_status_log_removal(&f->status, f->source, os_gettime_ns());
    engine_link_release();
    delete f;
}

static void filter_defaults(obs_data_t *settings)
{
    filter_settings_defaults(settings);
}

static obs_properties_t *filter_properties(void *data)
{
    // Without an instance (the source type's properties) there is no status.
    if (!data)
        return filter_settings_properties(nullptr, false);
    bool warning;
    const std::string status = filter_status_line_at(&static_cast<beautify_filter *>(data)->status,
                                                     os_gettime_ns(), &warning);
    return filter_settings_properties(status.c_str(), warning);
}

static void filter_tick(void *data, float)
{
    auto *f = static_cast<beautify_filter *>(data);
    filter_status_tick(&f->status, f->source, os_gettime_ns());
}

static struct obs_source_frame *filter_video(void *data, struct obs_source_frame *frame)
{
    auto *f = static_cast<beautify_filter *>(data);
    bool any_effect;
    {
        std::lock_guard<std::mutex> lock(f->settings_lock);
        any_effect = f->any_effect;
    }
    // Neutral settings change nothing: the frame does not even go to the
    // engine, whose trip through 4:2:0 and back is not free for every format.
    // Every other frame goes to the engine, which knows the formats it takes.
    if (!any_effect)
        return frame;
    const struct beautify_interface *engine = engine_link_record();
    if (!engine) {
        filter_status_note_passed(&f->status, pass_not_ready, frame->format);
        return frame;
    }
    int32_t result;
    const bool mapped = frame_range_to_partial(frame, &f->range);
    uint64_t start, end;
    int32_t faces;
    {
        std::lock_guard<std::mutex> lock(engine_values_lock);
        make_engine_values_mine(f, engine);
        start = os_gettime_ns();
        result = engine->process_frame(frame->format, frame->data, frame->linesize, frame->width,
                                       frame->height, frame->flip);
        end = os_gettime_ns();
        faces = filter_status_faces();
    }
    if (mapped)
        frame_range_to_full(frame, f->range);
    // A format the engine never takes says nothing about its readiness.
    if (result == -1 && format_refused_by_engine(frame->format)) {
        format_notice_tell(&f->formats_told, frame->format);
        filter_status_note_passed(&f->status, pass_format, frame->format);
        return frame;
    }
    engine_link_note_result(result);
    if (result == 0)
        filter_status_note_served(&f->status, start, end, faces);
    else
        filter_status_note_passed(&f->status, pass_not_ready, frame->format);
    return frame;
}

void face_beautify_filter_info(struct obs_source_info *info)
{
    *info = obs_source_info{};
    info->id = face_beautify_filter_id;
    info->type = OBS_SOURCE_TYPE_FILTER;
    info->output_flags = OBS_SOURCE_ASYNC_VIDEO;
    info->get_name = filter_get_name;
    info->create = filter_create;
    info->destroy = filter_destroy;
    info->update = filter_update;
    info->get_defaults = filter_defaults;
    info->get_properties = filter_properties;
    info->filter_video = filter_video;
    info->video_tick = filter_tick;
}
