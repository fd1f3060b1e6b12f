// glowcam: beautifies the faces of a photo or a video through the
// obs-glowcam module, loaded by libobs the way OBS loads it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <media-io/video-io.h>

#include "engine_host.h"
#include "image_io.h"
#include "obs_frame.h"
#include "options.h"
#include "param_info.h"
#include "progress.h"
#include "tool_platform.h"
#include "y4m.h"

namespace
{

// Prints the reason and hands the exit code back, so that a failing step can report and leave in
// one return statement.
int fail(int code, const std::string &message)
{
    std::fprintf(stderr, "glowcam: %s\n", message.c_str());
    return code;
}

// Everything a run holds, released in reverse order by finish().
struct run {
    cli_options options;
    private_display display;
    engine_host host;
};

// main calls this after a photo or video run whether it worked or not, so the host may never have
// been opened and no Xvfb started. The host goes first because the engine's GL context needs its X
// display until it is closed.
void finish(run *r)
{
    engine_host_close(&r->host);
    platform_stop_xvfb(&r->display);
}

// Makes sure an X display is there for the engine's GL context.
int ensure_display(run *r)
{
    // An empty DISPLAY counts as unset.
    const char *display = std::getenv("DISPLAY");
    if (display && *display)
        return EXIT_OK;
    std::string xvfb = platform_find_program("Xvfb");
    if (xvfb.empty())
        return fail(EXIT_NO_DISPLAY, "no X display: DISPLAY is not set and Xvfb is not "
                                     "installed (install xvfb or run inside an X session)");
    std::string name, error;
    if (!platform_start_xvfb(xvfb, &r->display, &name, &error))
        return fail(EXIT_NO_DISPLAY, "no X display: DISPLAY is not set and " + error);
    // X clients find their server through this variable, so it has to be set before open_engine
    // goes on to engine_host_open.
    platform_set_environment("DISPLAY", name.c_str());
    return EXIT_OK;
}

// Display, libobs, module, parameters: everything up to the first frame.
int open_engine(run *r)
{
    int code = ensure_display(r);
    if (code != EXIT_OK)
        return code;
    std::string dir =
        r->options.plugin_dir.empty() ? engine_default_plugin_dir() : r->options.plugin_dir;
    if (dir.empty())
        return fail(EXIT_PLUGIN, "no plugin folder found (build it, install it into "
                                 "~/.config/obs-studio/plugins/obs-glowcam, or give --plugin)");
    std::string error;
    // A display that DISPLAY names can still turn out unusable here; the host's flag then picks
    // the display exit code instead of the plugin one.
    if (!engine_host_open(&r->host, dir, r->options.verbose, &error))
        return fail(r->host.display_failed ? EXIT_NO_DISPLAY : EXIT_PLUGIN, error);
    // Without its model the worker can never start: no need to wait for it.
    std::string missing = engine_check_model(dir);
    if (!missing.empty())
        return fail(EXIT_NOT_READY, "the engine cannot become ready: " + missing);
    // The list is applied in order, so when a name occurs twice the later value is the one that
    // stays.
    for (const cli_options::setting &s : r->options.settings)
        r->host.api->set_param(s.name.c_str(), s.value);
    return EXIT_OK;
}

// Some effect is set away from its neutral value (every one's is 0; a mode
// alone changes nothing): the last value given for each name counts.
bool effects_set(const cli_options &o)
{
    // With X=0.5 followed by X=0, the first entry is skipped because a later one has its name and
    // the second is zero, so the answer is false.
    for (size_t i = 0; i < o.settings.size(); ++i) {
        const cli_options::setting &s = o.settings[i];
        bool later = false;
        for (size_t j = i + 1; j < o.settings.size() && !later; ++j)
            later = o.settings[j].name == s.name;
        // A name without a row still counts as an effect; only rows marked whole are passed over
        // as modes.
        const param_name_row *row = param_info_find(s.name.c_str());
        if (!later && s.value != 0 && !(row && row->whole))
            return true;
    }
    return false;
}

int start_engine(run *r, obs_frame *first)
{
    // The first frame goes in here and comes back processed: both callers read it back straight
    // after, without a call to engine_host_process.
    if (engine_host_start(&r->host, first, r->options.flip, r->options.ready_timeout,
                          effects_set(r->options)))
        return EXIT_OK;
    char waited[64];
    std::snprintf(waited, sizeof waited, "%g s", r->options.ready_timeout);
    // The diagnosis is made only once the wait has failed; the time waited is named when it finds
    // nothing.
    std::string why = engine_diagnose(r->host.plugin_dir);
    if (why.empty())
        why = std::string("no reason could be found; waited ") + waited +
              " (--ready-timeout, --verbose)";
    return fail(EXIT_NOT_READY, "the engine never became ready: " + why);
}

// Before on the left, after on the right, on one picture.
int write_compare(const std::string &path, const rgb_picture &before, const rgb_picture &after)
{
    // For pictures 640 pixels wide the result is 1288 wide, and the right half starts at pixel
    // 648, byte 2592 of each row. Both pictures must have the same size, as the row count and the
    // room on the right come from the first one.
    const uint32_t gap = 8;
    rgb_picture both;
    both.width = before.width * 2 + gap;
    both.height = before.height;
    // 255 in all four bytes makes the gap opaque white.
    both.argb.assign(size_t(both.width) * both.height * 4, 255);
    for (uint32_t y = 0; y < before.height; ++y) {
        uint8_t *row = both.argb.data() + size_t(y) * both.width * 4;
        std::memcpy(row, before.argb.data() + size_t(y) * before.width * 4,
                    size_t(before.width) * 4);
        std::memcpy(row + size_t(before.width + gap) * 4,
                    after.argb.data() + size_t(y) * after.width * 4, size_t(after.width) * 4);
    }
    std::string error;
    if (!image_write(path, both, &error))
        return fail(EXIT_OUTPUT, error);
    return EXIT_OK;
}

std::string format_name(int32_t value)
{
    const obs_format_row *row = obs_format_of_value(value);
    return row ? row->name : "?";
}

int run_photo(run *r)
{
    const cli_options &o = r->options;
    rgb_picture before, after;
    std::string error;
    // The picture is read before the engine is opened, so that a bad input is reported without
    // starting Xvfb or loading the module.
    if (!image_read(o.input, &before, &error))
        return fail(EXIT_INPUT, error);
    // Format 0 stands for no --format given.
    int32_t format = o.format ? o.format : int32_t(VIDEO_FORMAT_RGBA);
    int code = open_engine(r);
    if (code != EXIT_OK)
        return code;
    progress meter;
    progress_begin(&meter, stderr, false, 1);
    obs_frame frame;
    obs_frame_from_rgb(before, format, &frame);
    code = start_engine(r, &frame);
    if (code != EXIT_OK)
        return code;
    // The original goes along because it supplies the alpha, and for Y800 also the colour.
    obs_frame_to_rgb(frame, before, &after);
    if (!image_write(o.output, after, &error))
        return fail(EXIT_OUTPUT, error);
    // The comparison is written last, so if it fails the finished output is already in place.
    if (!o.compare.empty() && (code = write_compare(o.compare, before, after)) != EXIT_OK)
        return code;
    if (!o.quiet) {
        char summary[512];
        std::snprintf(summary, sizeof summary, "glowcam: %s (%ux%u, %s) -> %s in %.2f s",
                      o.input.c_str(), before.width, before.height, format_name(format).c_str(),
                      o.output.c_str(), progress_seconds(meter));
        progress_end(&meter, summary);
    }
    return EXIT_OK;
}

// 4:2:2 input falls under the default too and is handed over as I420.
int32_t default_video_format(yuv_layout layout)
{
    switch (layout) {
    case YUV_444:
        return VIDEO_FORMAT_I444;
    case YUV_MONO:
        return VIDEO_FORMAT_Y800;
    default:
        return VIDEO_FORMAT_I420;
    }
}

// Closes the input stream however the run ends.
struct reader_owner {
    y4m_reader reader;
    // run_video closes the reader itself on a full run, so y4m_close has to bear a second call.
    ~reader_owner() { y4m_close(&reader); }
};

// Flushes and closes the output stream when the run ends early; a run that
// gets to its end finishes it itself, to learn whether the last writes
// failed.
struct writer_owner {
    y4m_writer writer;
    ~writer_owner()
    {
        std::string ignored;
        // After a full run this is the second y4m_finish on the same writer, and after a failed
        // y4m_create it meets a writer that was not set up. The error has nowhere to go from a
        // destructor.
        y4m_finish(&writer, &ignored);
    }
};

// The first frame's before/after picture, when one was asked for.
int write_video_compare(const std::string &path, const yuv_picture &before,
                        const yuv_picture &after)
{
    rgb_picture rgb_before, rgb_after;
    yuv_to_rgb(before, &rgb_before);
    yuv_to_rgb(after, &rgb_after);
    return write_compare(path, rgb_before, rgb_after);
}

int run_video(run *r)
{
    const cli_options &o = r->options;
    reader_owner input;
    y4m_reader &reader = input.reader;
    std::string error;
    if (!y4m_open(o.input, &reader, &error))
        return fail(EXIT_INPUT, error);
    yuv_picture before, after;
    std::string frame_header;
    // A positive result is a frame, 0 the end of the stream and a negative one an error. The first
    // frame is read ahead of the engine start because start_engine needs it.
    int got = y4m_read_frame(&reader, &before, &frame_header, &error);
    if (got <= 0)
        return fail(EXIT_INPUT, got < 0 ? error : reader.name + ": the stream has no frames");
    int32_t format = o.format ? o.format : default_video_format(reader.layout);
    int code = open_engine(r);
    if (code != EXIT_OK)
        return code;
    progress meter;
    progress_begin(&meter, stderr, !o.quiet && platform_is_terminal(stderr),
                   reader.frames_expected);
    meter.columns = platform_terminal_columns(stderr);
    if (meter.columns <= 0)
        meter.columns = 80;
    obs_frame frame;
    obs_frame_from_yuv(before, format, &frame);
    code = start_engine(r, &frame);
    if (code != EXIT_OK)
        return code;
    // The output is created only once the engine is ready, so a failed start leaves an existing
    // file alone.
    writer_owner output;
    y4m_writer &writer = output.writer;
    if (!y4m_create(o.output, reader.header, &writer, &error))
        return fail(EXIT_OUTPUT, error);
    // The first pass skips reading and processing, since start_engine has already dealt with that
    // frame.
    for (bool first = true;; first = false) {
        if (!first) {
            got = y4m_read_frame(&reader, &before, &frame_header, &error);
            if (got <= 0)
                break;
            obs_frame_from_yuv(before, format, &frame);
            if (!engine_host_process(&r->host, &frame, o.flip)) {
                // Taking the path of a read error ends the loop but still finishes the output with
                // the frames written so far.
                got = -1;
                error = "the engine refused a frame";
                break;
            }
        }
        obs_frame_to_yuv(frame, before, &after);
        // Each frame's own header line is passed on from the input to the output.
        if (!y4m_write_frame(&writer, frame_header, after, &error))
            return fail(EXIT_OUTPUT, error);
        if (first && !o.compare.empty() &&
            (code = write_video_compare(o.compare, before, after)) != EXIT_OK)
            return code;
        progress_step(&meter);
    }
    y4m_close(&reader);
    std::string write_error;
    // Buffered data may fail to reach the file only now, so this result matters. A write error is
    // reported ahead of a read error kept in got.
    if (!y4m_finish(&writer, &write_error))
        return fail(EXIT_OUTPUT, write_error);
    if (got < 0)
        return fail(EXIT_INPUT, error + " (after " + std::to_string(meter.done) + " frames)");
    if (!o.quiet) {
        double seconds = progress_seconds(meter);
        char summary[512];
        // 300 frames in 12 seconds give 25.0 fps; the test for zero seconds avoids a division by
        // zero. snprintf cuts an overlong path to fit the buffer.
        std::snprintf(
            summary, sizeof summary, "glowcam: %llu frames (%ux%u, %s) -> %s in %.2f s, %.1f fps",
            (unsigned long long)meter.done, reader.width, reader.height,
            format_name(format).c_str(), o.output == "-" ? "standard output" : o.output.c_str(),
            seconds, seconds > 0 ? double(meter.done) / seconds : 0.0);
        progress_end(&meter, summary);
    }
    return EXIT_OK;
}

std::string format_listing(void)
{
    std::string out;
    for (const obs_format_row &row : obs_format_table) {
        char line[160];
        std::snprintf(line, sizeof line, "%-5s %2d  %s\n", row.name, row.value, row.what);
        out += line;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // Without this, a reader that closes the pipe would kill the process by signal before finish
    // could stop a private Xvfb. The write now fails with an error instead.
    platform_ignore_broken_pipe();
    run r;
    std::string error;
    if (!parse_options(argc, argv, &r.options, &error))
        return fail(EXIT_USAGE, error);
    if (r.options.help) {
        std::fputs(usage_text().c_str(), stdout);
        return EXIT_OK;
    }
    // Both listings may be asked for at once, parameters first. Nothing has been opened yet, so
    // returning without finish is fine.
    if (r.options.list_params || r.options.list_formats) {
        std::fputs(r.options.list_params ? param_info_listing().c_str() : "", stdout);
        std::fputs(r.options.list_formats ? format_listing().c_str() : "", stdout);
        return EXIT_OK;
    }
    int code = r.options.mode == MODE_PHOTO ? run_photo(&r) : run_video(&r);
    finish(&r);
    return code;
}
