// The Linux side of the Windows test (scripts/test-windows.sh):
//   frames <plugin folder> <photo> <output folder>
//     writes the photo as the BGRA picture the Windows hosts read
//     (input.bgra, its size in size.txt), and runs the very frames the
//     engine host hands over (host_frames.h) through the Linux build's
//     module, loaded by libobs, into nv12.yuv and bgra.raw; then the Linux
//     build's Face Beautify filter over that module the way the filter host
//     runs it (host_filter_run.h), into the folder filter/
//   compare <width> <height> <input.bgra> <Linux folder> <Windows folder> [<file>...]
//     the Windows results against the Linux ones (nv12.yuv and bgra.raw
//     unless files are named; a file's format is the one its name starts
//     with): close everywhere, and unchanged from the input wherever the
//     Linux build left a wide neighbourhood unchanged (the far background)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "face_beautify_filter.h"
#include "host_filter_run.h"
#include "host_frames.h"
#include "image_io.h"
#include "obs_host.h"

namespace
{

// The two results may differ (the sum of |Windows - Linux|) by at most a
// tenth of the Linux build's own edit (the sum of |Linux - input|) plus one
// grey level in a hundred samples: floating point and kernel choice differ,
// the effect must not. A Windows result without the edit fails.
const double edit_share_limit = 0.1;
const double level_per_sample_limit = 0.01;
const int far_background_margin = 24; // pixels from anything the Linux build changed
const auto ready_timeout = std::chrono::seconds(120);

bool read_bytes(const std::string &path, std::vector<uint8_t> *bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

int filter_failures = 0;

void filter_check(bool ok, const std::string &what)
{
    std::printf("  %s: Linux filter: %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok)
        ++filter_failures;
}

int frames(const std::string &plugin_dir, const std::string &photo, const std::string &out)
{
    rgb_picture picture;
    std::string error;
    if (!image_read(photo, &picture, &error)) {
        std::fprintf(stderr, "windows_reference: %s\n", error.c_str());
        return 2;
    }
    // Even sizes, as NV12 needs.
    const uint32_t width = picture.width & ~1u, height = picture.height & ~1u;
    std::vector<uint8_t> bgra(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&bgra[size_t(y) * width * 4], &picture.argb[size_t(y) * picture.width * 4],
                    width * 4);
    std::ofstream(out + "/input.bgra", std::ios::binary)
        .write(reinterpret_cast<const char *>(bgra.data()), std::streamsize(bgra.size()));
    std::ofstream(out + "/size.txt") << width << " " << height << "\n";

    obs_host_plugin plugin;
    if (!obs_host_startup() || !obs_host_open_plugin(plugin_dir.c_str(), &plugin)) {
        std::fprintf(stderr, "windows_reference: the plugin in %s did not load\n",
                     plugin_dir.c_str());
        return 1;
    }
    const struct beautify_interface *record = plugin.record;
    for (const host_param &p : host_params)
        record->set_param(p.name, p.value);
    record->start();
    // The same sequence as the Windows host: BGRA probes until one is
    // served, then NV12 frames until the effect settles, then BGRA frames.
    const auto deadline = std::chrono::steady_clock::now() + ready_timeout;
    for (;;) {
        host_frame probe = host_bgra_frame(bgra, width, height);
        if (host_submit(record, probe) == 0)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "windows_reference: the engine never became ready\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    host_frame nv12, packed;
    const bool served = host_submit_settled(
                            record, [&] { return host_nv12_frame(bgra, width, height); }, &nv12) &&
                        host_submit_settled(
                            record, [&] { return host_bgra_frame(bgra, width, height); }, &packed);
    record->stop();
    const bool written =
        host_write_frame(out + "/nv12.yuv", nv12) && host_write_frame(out + "/bgra.raw", packed);
    if (!served || !written) {
        std::fprintf(stderr, "windows_reference: the frames were not %s\n",
                     served ? "written" : "served");
        obs_host_shutdown();
        return 1;
    }
    // The filter finds the module through libobs and starts its engine again.
    obs_source_info info;
    face_beautify_filter_info(&info);
    const std::string filter_out = out + "/filter";
    std::filesystem::create_directories(filter_out);
    filter_failures = 0;
    host_filter_run(info, bgra, width, height, filter_out,
                    std::chrono::duration_cast<std::chrono::seconds>(ready_timeout), filter_check);
    obs_host_shutdown();
    return filter_failures == 0 ? 0 : 1;
}

// One plane of width x height samples of `channels` bytes: the Windows
// result against the Linux one, and against the input where the Linux
// build changed nothing within the margin.
bool compare_plane(const char *name, const uint8_t *input, const uint8_t *linux_out,
                   const uint8_t *windows_out, int width, int height, int channels)
{
    std::vector<uint8_t> changed(size_t(width) * height, 0);
    for (int i = 0; i < width * height; ++i)
        for (int c = 0; c < channels; ++c)
            if (linux_out[i * channels + c] != input[i * channels + c])
                changed[i] = 1;
    // Distance to the nearest change, as a box: row then column spans.
    std::vector<int> rows_near(size_t(width) * height, 0), near(size_t(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int any = 0;
            for (int d = -far_background_margin; d <= far_background_margin && !any; ++d) {
                const int xx = x + d;
                any = xx >= 0 && xx < width && changed[size_t(y) * width + xx];
            }
            rows_near[size_t(y) * width + x] = any;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int any = 0;
            for (int d = -far_background_margin; d <= far_background_margin && !any; ++d) {
                const int yy = y + d;
                any = yy >= 0 && yy < height && rows_near[size_t(yy) * width + x];
            }
            near[size_t(y) * width + x] = any;
        }
    double sum = 0, edit = 0;
    int worst = 0;
    size_t far_changed = 0, far_count = 0, linux_changed = 0;
    for (int i = 0; i < width * height; ++i) {
        linux_changed += changed[i];
        for (int c = 0; c < channels; ++c) {
            const int k = i * channels + c;
            const int d = std::abs(int(windows_out[k]) - int(linux_out[k]));
            sum += d;
            edit += std::abs(int(linux_out[k]) - int(input[k]));
            worst = d > worst ? d : worst;
            if (!near[i]) {
                ++far_count;
                far_changed += windows_out[k] != input[k];
            }
        }
    }
    const double samples = double(width) * height * channels;
    const double limit = edit_share_limit * edit + level_per_sample_limit * samples;
    const bool ok = sum <= limit && far_changed == 0 && linux_changed > 0;
    std::printf("  %s: %s: differs from the Linux result by %.0f grey levels in all (limit %.0f; "
                "the Linux edit %.0f), largest %d; far background: %zu of %zu samples changed\n",
                ok ? "ok" : "FAILED", name, sum, limit, edit, worst, far_changed, far_count);
    return ok;
}

// The planes of a result: name, samples across and down, bytes a sample.
struct plane_shape {
    std::string name;
    int width, height, channels;
};

std::vector<plane_shape> plane_shapes(const host_format_file &f, int width, int height)
{
    const std::string name = f.name;
    if (f.format == VIDEO_FORMAT_NV12)
        return {{name + " luma", width, height, 1}, {name + " chroma", width / 2, height / 2, 2}};
    if (f.format == VIDEO_FORMAT_I422)
        return {{name + " luma", width, height, 1},
                {name + " Cb", width / 2, height, 1},
                {name + " Cr", width / 2, height, 1}};
    return {{name, width, height, 4}};
}

// The format a result file's name starts with ("nv12-again.yuv": NV12).
const host_format_file *format_of_file(const std::string &file)
{
    for (const host_format_file &f : host_format_files) {
        const std::string stem = std::string(f.file).substr(0, std::string(f.file).find('.'));
        if (file.compare(0, stem.size(), stem) == 0)
            return &f;
    }
    return nullptr;
}

bool compare_file(int width, int height, const std::vector<uint8_t> &input,
                  const std::string &linux_dir, const std::string &windows_dir,
                  const std::string &file)
{
    const host_format_file *format = format_of_file(file);
    std::vector<uint8_t> linux_out, windows_out;
    if (!format) {
        std::printf("  FAILED: %s: no format of that name\n", file.c_str());
        return false;
    }
    const std::vector<uint8_t> in = host_packed_samples(
        host_frame_of(format->format, input, uint32_t(width), uint32_t(height)));
    if (!read_bytes(linux_dir + "/" + file, &linux_out) ||
        !read_bytes(windows_dir + "/" + file, &windows_out) || linux_out.size() != in.size() ||
        windows_out.size() != in.size()) {
        std::printf("  FAILED: %s: the frames to compare are missing or of the wrong size\n",
                    file.c_str());
        return false;
    }
    bool ok = true;
    size_t offset = 0;
    for (const plane_shape &p : plane_shapes(*format, width, height)) {
        ok = compare_plane((file + ": " + p.name).c_str(), in.data() + offset,
                           linux_out.data() + offset, windows_out.data() + offset, p.width,
                           p.height, p.channels) &&
             ok;
        offset += size_t(p.width) * p.height * p.channels;
    }
    return ok;
}

int compare(int width, int height, const std::string &input_path, const std::string &linux_dir,
            const std::string &windows_dir, const std::vector<std::string> &files)
{
    std::vector<uint8_t> input;
    if (!read_bytes(input_path, &input) || input.size() != size_t(width) * height * 4) {
        std::printf("  FAILED: %s is not the %dx%d input picture\n", input_path.c_str(), width,
                    height);
        return 1;
    }
    bool ok = true;
    for (const std::string &file : files)
        ok = compare_file(width, height, input, linux_dir, windows_dir, file) && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "frames" && argc == 5)
        return frames(argv[2], argv[3], argv[4]);
    if (mode == "compare" && argc >= 7) {
        std::vector<std::string> files(argv + 7, argv + argc);
        if (files.empty())
            files = {"nv12.yuv", "bgra.raw"};
        return compare(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5], argv[6], files);
    }
    std::fprintf(stderr, "usage: glowcam_windows_reference frames <plugin> <photo> <out>\n"
                         "       glowcam_windows_reference compare <w> <h> <input.bgra> "
                         "<Linux folder> <Windows folder> [<file>...]\n");
    return 2;
}
