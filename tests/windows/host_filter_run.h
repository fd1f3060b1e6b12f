// The Face Beautify filter as a streamer uses it, the same on the Windows
// host (wine_filter_host_win.cpp, over the stand-in obs.dll) and on its
// Linux reference (tests/windows_reference, over libobs): created with the
// preset natural, handed the picture as NV12, I422 and BGRA frames until
// each result holds still, its properties asked for, removed and added
// again, and NV12 once more. The results go to the output folder in
// host_format_files's names, the last one as nv12-again.yuv.
#ifndef GLOWCAM_HOST_FILTER_RUN_H
#define GLOWCAM_HOST_FILTER_RUN_H

#include <chrono>
#include <cstring>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <obs-module.h>

#include "host_frames.h"

using host_check_fn = void (*)(bool ok, const std::string &what);

const char host_filter_id[] = "glowcam_face_beautify";
const char host_filter_preset[] = "natural";

// One frame through the filter's filter_video, handed over as libobs
// allocates it (host_submit); false when the filter returned another frame.
inline bool host_filter_submit(const obs_source_info &info, void *filter, host_frame &f)
{
    std::vector<uint8_t> block;
    std::vector<size_t> offsets;
    for (const auto &p : f.planes) {
        offsets.push_back(block.size());
        block.insert(block.end(), p.begin(), p.end());
    }
    obs_source_frame frame{};
    for (size_t p = 0; p < f.planes.size(); ++p) {
        frame.data[p] = block.data() + offsets[p];
        frame.linesize[p] = f.line_sizes[p];
    }
    frame.width = f.width;
    frame.height = f.height;
    frame.format = static_cast<enum video_format>(f.format);
    const bool same = info.filter_video(filter, &frame) == &frame;
    for (size_t p = 0; p < f.planes.size(); ++p)
        std::memcpy(f.planes[p].data(), block.data() + offsets[p], f.planes[p].size());
    return same;
}

// Fresh frames of the picture until one comes back changed (the engine is
// ready: the filter passes frames through until then), at most `wait`.
inline bool host_filter_until_changed(const obs_source_info &info, void *filter, int32_t format,
                                      const std::vector<uint8_t> &picture, uint32_t width,
                                      uint32_t height, std::chrono::seconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        host_frame f = host_frame_of(format, picture, width, height);
        const host_frame input = f;
        if (!host_filter_submit(info, filter, f))
            return false;
        if (f.planes != input.planes)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// As host_submit_settled, through the filter: the last result in *out.
inline bool host_filter_settled(const obs_source_info &info, void *filter, int32_t format,
                                const std::vector<uint8_t> &picture, uint32_t width,
                                uint32_t height, host_frame *out, int max_frames = 400)
{
    int same = 0;
    for (int i = 0; i < max_frames; ++i) {
        host_frame f = host_frame_of(format, picture, width, height);
        const host_frame input = f;
        if (!host_filter_submit(info, filter, f))
            return false;
        const bool changed = f.planes != input.planes;
        same = changed && i > 0 && f.planes == out->planes ? same + 1 : 0;
        *out = f;
        if (same >= 2)
            return true;
    }
    return false;
}

// The whole run; every check goes to `check`.
inline void host_filter_run(const obs_source_info &info, const std::vector<uint8_t> &picture,
                            uint32_t width, uint32_t height, const std::string &out,
                            std::chrono::seconds ready_wait, host_check_fn check)
{
    obs_data_t *settings = obs_data_create();
    info.get_defaults(settings);
    obs_data_set_string(settings, "preset", host_filter_preset);
    void *filter = info.create(settings, nullptr);
    check(filter != nullptr, "the filter is created with the preset natural");
    if (!filter) {
        obs_data_release(settings);
        return;
    }
    check(host_filter_until_changed(info, filter, VIDEO_FORMAT_NV12, picture, width, height,
                                    ready_wait),
          "the filter finds the engine, starts it and beautifies a frame");
    for (const host_format_file &f : host_format_files) {
        host_frame result;
        // I422 included: what MJPEG webcams send.
        check(host_filter_settled(info, filter, f.format, picture, width, height, &result),
              std::string(f.name) + " frames come back beautified and the effect settles");
        check(host_write_frame(out + "/" + f.file, result), std::string("writes ") + f.file);
    }
    obs_properties_t *props = info.get_properties(filter);
    obs_property_t *status = props ? obs_properties_get(props, "engine_status") : nullptr;
    const char *line = status ? obs_property_description(status) : nullptr;
    check(props && obs_properties_get(props, "preset") && line &&
              obs_property_text_info_type(status) == OBS_TEXT_INFO_NORMAL,
          std::string("the properties have the preset list and a status line without a "
                      "warning: ") +
              (line ? line : "none"));
    obs_properties_destroy(props);

    info.destroy(filter);
    filter = info.create(settings, nullptr);
    check(filter != nullptr, "the filter is created again");
    if (filter) {
        host_frame again;
        check(host_filter_until_changed(info, filter, VIDEO_FORMAT_NV12, picture, width, height,
                                        ready_wait) &&
                  host_filter_settled(info, filter, VIDEO_FORMAT_NV12, picture, width, height,
                                      &again),
              "added again, the filter beautifies NV12 frames again");
        check(host_write_frame(out + "/nv12-again.yuv", again), "writes nv12-again.yuv");
        info.destroy(filter);
    }
    obs_data_release(settings);
}

#endif
