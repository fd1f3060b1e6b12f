// The Linux side of the Windows test (scripts/test-windows.sh):
//   frames <plugin folder> <photo> <output folder>
//     writes the photo as the BGRA picture the Windows host reads
//     (input.bgra, its size in size.txt), and runs the very frames the host
//     hands over (host_frames.h) through the Linux build's module, loaded by
//     libobs, into nv12.yuv and bgra.raw
//   compare <width> <height> <input.bgra> <Linux folder> <Windows folder>
//     the Windows results against the Linux ones: close everywhere, and
//     unchanged from the input wherever the Linux build left a wide
//     neighbourhood unchanged (the far background)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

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
    obs_host_shutdown();
    if (!served || !written) {
        std::fprintf(stderr, "windows_reference: the frames were not %s\n",
                     served ? "written" : "served");
        return 1;
    }
    return 0;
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

int compare(int width, int height, const std::string &input_path, const std::string &linux_dir,
            const std::string &windows_dir)
{
    std::vector<uint8_t> input, linux_nv12, windows_nv12, linux_bgra, windows_bgra;
    const size_t pixels = size_t(width) * height;
    if (!read_bytes(input_path, &input) || input.size() != pixels * 4 ||
        !read_bytes(linux_dir + "/nv12.yuv", &linux_nv12) ||
        !read_bytes(windows_dir + "/nv12.yuv", &windows_nv12) ||
        !read_bytes(linux_dir + "/bgra.raw", &linux_bgra) ||
        !read_bytes(windows_dir + "/bgra.raw", &windows_bgra) ||
        linux_nv12.size() != pixels * 3 / 2 || windows_nv12.size() != linux_nv12.size() ||
        linux_bgra.size() != pixels * 4 || windows_bgra.size() != linux_bgra.size()) {
        std::printf("  FAILED: the frames to compare are missing or of the wrong size\n");
        return 1;
    }
    host_frame nv12_in = host_nv12_frame(input, uint32_t(width), uint32_t(height));
    std::vector<uint8_t> nv12_input;
    for (size_t p = 0; p < nv12_in.planes.size(); ++p)
        for (uint32_t y = 0; y < host_plane_rows(nv12_in, p); ++y)
            nv12_input.insert(
                nv12_input.end(), nv12_in.planes[p].begin() + size_t(y) * nv12_in.line_sizes[p],
                nv12_in.planes[p].begin() + size_t(y) * nv12_in.line_sizes[p] + width);
    bool ok = compare_plane("NV12 luma", nv12_input.data(), linux_nv12.data(), windows_nv12.data(),
                            width, height, 1);
    ok = compare_plane("NV12 chroma", nv12_input.data() + pixels, linux_nv12.data() + pixels,
                       windows_nv12.data() + pixels, width / 2, height / 2, 2) &&
         ok;
    ok = compare_plane("BGRA", input.data(), linux_bgra.data(), windows_bgra.data(), width, height,
                       4) &&
         ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "frames" && argc == 5)
        return frames(argv[2], argv[3], argv[4]);
    if (mode == "compare" && argc == 7)
        return compare(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5], argv[6]);
    std::fprintf(stderr, "usage: glowcam_windows_reference frames <plugin> <photo> <out>\n"
                         "       glowcam_windows_reference compare <w> <h> <input.bgra> "
                         "<Linux folder> <Windows folder>\n");
    return 2;
}
