// The glowcam command as a user runs it: the built program, the built
// plugin folder loaded by real libobs, real photographs, and Y4M through
// a shell pipe.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libyuv.h>
#include <media-io/video-io.h>

#include "engine_host.h"
#include "image_io.h"
#include "obs_frame.h"
#include "param_info.h"
#include "tool_platform.h"
#include "y4m.h"

namespace fs = std::filesystem;

namespace
{

const std::string glowcam = GLOWCAM_PROGRAM;
const std::string plugin_dir = GLOWCAM_PLUGIN_FOLDER;
const std::string testdata = GLOWCAM_TESTDATA;
// Built from `testdata`, so it has to stay below it: globals in one file are initialised in the
// order they are declared.
const std::string astronaut = testdata + "/astronaut.png";

// Quotes a string for /bin/sh. Inside single quotes the shell takes each character literally
// except the single quote itself, so that one closes the quotes, adds an escaped quote and opens
// them again: it's becomes 'it'\''s'. An empty string becomes '', which still counts as an
// argument.
std::string shq(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct outcome {
    int status;
    std::string output; // standard error (and output, unless redirected)
};

// The command goes through a shell, so it may hold pipes, redirections and variable assignments.
// In return, callers must pass each path through shq().
outcome sh(const std::string &command)
{
    outcome o;
    o.status = platform_run_program({"/bin/sh", "-c", command}, 240, &o.output);
    return o;
}

// glowcam with arguments, standard output thrown away unless redirected.
outcome run_glowcam(const std::string &args)
{
    // `args` is pasted in unquoted, which lets a caller add its own redirection at the end.
    // Standard input is always empty here, so tests that feed the program through a pipe call sh()
    // directly.
    return sh(shq(glowcam) + " " + args + " </dev/null");
}

// GoogleTest builds a new fixture for each test, so files written through at() are never shared
// between tests.
class Cli : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A folder of its own: several of these programs run at once.
        std::random_device random;
        // create_directories() returns false when the folder already exists, so a name taken by
        // another running program leads to another draw. A real failure throws and ends the loop.
        do
            dir = fs::temp_directory_path() / ("glowcam-cli-e2e-" + std::to_string(random()));
        while (!fs::create_directories(dir));
    }
    // remove_all() deletes symbolic links without following them. The plugin copies made below are
    // links into the built plugin folder, and that folder must survive this clean-up.
    void TearDown() override { fs::remove_all(dir); }
    // Only forms the path and creates nothing. Several tests rely on that and use names that were
    // never made as missing files or folders.
    std::string at(const std::string &name) const { return (dir / name).string(); }
    // A small grey PNG of its own, for the checks that need a valid picture
    // but no face.
    std::string small_picture()
    {
        rgb_picture p;
        p.width = p.height = 16;
        p.argb.assign(size_t(p.width) * p.height * 4, 128);
        std::string error, path = at("small.png");
        EXPECT_TRUE(image_write(path, p, &error)) << error;
        return path;
    }
    fs::path dir;
};

rgb_picture read_photo(const std::string &path)
{
    rgb_picture p;
    std::string error;
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros need a function returning
    // void. After a failed read the test is marked as failed but goes on with whatever `p` holds.
    EXPECT_TRUE(image_read(path, &p, &error)) << error;
    return p;
}

// Mean absolute difference over a rectangle of two same-sized pictures.
double mean_difference(const rgb_picture &a, const rgb_picture &b, uint32_t x0, uint32_t y0,
                       uint32_t x1, uint32_t y1)
{
    // The rectangle is half open and must lie inside both pictures. Three of the four bytes of
    // each pixel are compared, and `n` counts those samples rather than pixels: a 10 by 10
    // rectangle gives 300. The bytes are widened to int first so that the difference can be
    // negative.
    double sum = 0;
    size_t n = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c, ++n)
                sum += std::abs(int(a.argb[(size_t(y) * a.width + x) * 4 + c]) -
                                int(b.argb[(size_t(y) * b.width + x) * 4 + c]));
    return n ? sum / double(n) : 0;
}

// Mean absolute difference over the astronaut's face, at a scale of the photo.
double face_difference(const rgb_picture &a, const rgb_picture &b, double scale = 1.0)
{
    // At scale 1 this covers columns 180 to 289 and rows 60 to 189, which is 110 * 130 = 14300
    // pixels.
    return mean_difference(a, b, uint32_t(180 * scale), uint32_t(60 * scale), uint32_t(290 * scale),
                           uint32_t(190 * scale));
}

// The largest mean absolute difference over three parts of the background.
double background_difference(const rgb_picture &a, const rgb_picture &b, double scale = 1.0)
{
    auto s = [scale](uint32_t v) { return uint32_t(v * scale); };
    // Taking the largest of the three keeps a change in one region from being averaged away by the
    // two that stayed the same. The coordinates belong to the 512 by 512 photo.
    return std::max({mean_difference(a, b, 0, 0, s(110), s(512)),
                     mean_difference(a, b, s(330), 0, s(512), s(260)),
                     mean_difference(a, b, s(300), s(350), s(512), s(512))});
}

// A clip made from a photo: the photo at half size, moving one pixel a frame.
std::string write_clip(const std::string &path, const std::string &colour, int frames, uint32_t w,
                       uint32_t h, yuv_layout layout)
{
    rgb_picture photo = read_photo(astronaut);
    rgb_picture small;
    // One spare column per frame gives the window room to move. With w = 256 and 30 frames the
    // picture is 286 wide, and the last window starts at column 29 and ends at column 284. Width
    // and height are scaled separately, so the photo's proportions are not kept.
    small.width = w + uint32_t(frames);
    small.height = h;
    small.argb.resize(size_t(small.width) * h * 4);
    libyuv::ARGBScale(photo.argb.data(), int(photo.width * 4), int(photo.width), int(photo.height),
                      small.argb.data(), int(small.width * 4), int(small.width), int(h),
                      libyuv::kFilterBox);
    // `colour` and `layout` are separate arguments and must agree, since the header announces the
    // one and the frames are stored in the other. The header is returned so that a test can
    // compare it with that of the output clip.
    std::string header = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) +
                         " F25:1 Ip A1:1 " + colour + " XYSCSS=420JPEG\n";
    y4m_writer out;
    std::string error;
    EXPECT_TRUE(y4m_create(path, header, &out, &error)) << error;
    for (int f = 0; f < frames; ++f) {
        rgb_picture view;
        view.width = w;
        view.height = h;
        view.argb.resize(size_t(w) * h * 4);
        // Starting f pixels further into each row while keeping the wide picture's stride cuts out
        // a window that moves right, so the picture in it moves left by one pixel a frame.
        libyuv::ARGBCopy(small.argb.data() + size_t(f) * 4, int(small.width * 4), view.argb.data(),
                         int(w * 4), int(w), int(h));
        obs_frame frame;
        // Any layout other than 4:4:4 and mono is treated as I420. A further layout needs its own
        // format here, because the copy below takes the frame's bytes as they lie and relies on
        // both sides having the same planes in the same order without padding.
        int32_t format = layout == YUV_444    ? VIDEO_FORMAT_I444
                         : layout == YUV_MONO ? VIDEO_FORMAT_Y800
                                              : VIDEO_FORMAT_I420;
        obs_frame_from_rgb(view, format, &frame);
        yuv_picture p;
        yuv_picture_init(&p, w, h, layout);
        std::memcpy(p.data.data(), frame.memory.data(), p.data.size());
        // Odd frames carry a parameter and even ones do not, so a program that dropped frame
        // headers, or wrote one header for all frames, would not match the input.
        EXPECT_TRUE(y4m_write_frame(&out, f % 2 ? "FRAME Ixyz\n" : "FRAME\n", p, &error));
    }
    EXPECT_TRUE(y4m_finish(&out, &error)) << error;
    return header;
}

// The two vectors run in parallel: frame_headers[i] belongs to frames[i].
struct clip {
    std::string header;
    std::vector<std::string> frame_headers;
    std::vector<yuv_picture> frames;
};

clip read_clip(const std::string &path)
{
    clip c;
    y4m_reader r;
    std::string error;
    EXPECT_TRUE(y4m_open(path, &r, &error)) << error;
    // The EXPECT above does not leave the function, so a failed open returns here with an empty
    // clip.
    if (!r.file)
        return c;
    c.header = r.header;
    for (;;) {
        yuv_picture p;
        std::string fh;
        // A positive result is a frame, 0 is the end of the clip and a negative one is an error.
        // An error fails the test and ends the loop, but the frames read so far are kept.
        int got = y4m_read_frame(&r, &p, &fh, &error);
        EXPECT_GE(got, 0) << error;
        if (got <= 0)
            break;
        c.frame_headers.push_back(fh);
        c.frames.push_back(p);
    }
    y4m_close(&r);
    return c;
}

} // namespace

TEST_F(Cli, PhotoThroughTheNaturalPresetKeepsTheBackground)
{
    outcome o = run_glowcam("--preset natural " + shq(astronaut) + " " + shq(at("out.png")) +
                            " --compare " + shq(at("compare.png")));
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("(512x512, rgba) -> " + at("out.png")), std::string::npos) << o.output;
    rgb_picture before = read_photo(astronaut), after = read_photo(at("out.png"));
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    // The face (about 180..290 by 60..190) is smoothed and lightened; the
    // flag at the left, the wall and shuttle at the top right and the
    // helmet at the bottom right stay as they were.
    EXPECT_GT(face_difference(before, after), 1.0);
    // The left region alone has 110 * 512 * 3 = 168960 samples, so a mean below 0.1 allows a
    // summed difference of less than 16896 there.
    EXPECT_LT(background_difference(before, after), 0.1);
    rgb_picture compare = read_photo(at("compare.png"));
    // The comparison is two pictures side by side with 8 columns between them, 1032 in all. The
    // right one therefore starts at column 512 + 8 = 520, the offset used in the loop below.
    EXPECT_EQ(compare.width, 2 * 512u + 8);
    EXPECT_EQ(compare.height, 512u);
    // Left half is the photo as it was, right half as written.
    rgb_picture left = before, right = after;
    // `left` and `right` begin as copies just to have the right size, and every row is then
    // overwritten. Rows are copied one at a time because the comparison's rows are longer than
    // theirs.
    for (uint32_t y = 0; y < 512; ++y) {
        std::memcpy(&left.argb[size_t(y) * 512 * 4], &compare.argb[size_t(y) * compare.width * 4],
                    512 * 4);
        std::memcpy(&right.argb[size_t(y) * 512 * 4],
                    &compare.argb[(size_t(y) * compare.width + 520) * 4], 512 * 4);
    }
    EXPECT_EQ(mean_difference(left, before, 0, 0, 512, 512), 0.0);
    EXPECT_EQ(mean_difference(right, after, 0, 0, 512, 512), 0.0);
}

// Mean luma-like brightness (sum of R, G, B over three) of a rectangle.
double brightness(const rgb_picture &p, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    // The rectangle must not be empty, since its area is the divisor.
    double sum = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                sum += p.argb[(size_t(y) * p.width + x) * 4 + c];
    return sum / (3.0 * (x1 - x0) * (y1 - y0));
}

TEST_F(Cli, SetValuesReachTheEngineAndWinOverThePreset)
{
    outcome o = run_glowcam("--set BEAUTIFY_WHITEN_STRENGTH=1 " + shq(astronaut) + " " +
                            shq(at("white.png")));
    ASSERT_EQ(o.status, 0) << o.output;
    rgb_picture before = read_photo(astronaut), white = read_photo(at("white.png"));
    EXPECT_GT(brightness(white, 180, 60, 290, 190), brightness(before, 180, 60, 290, 190) + 3);
    EXPECT_LT(background_difference(before, white), 0.1);

    // Every value of the preset set back to nothing: the photo comes back as it was.
    std::string zeros;
    const param_preset *natural = param_preset_find("natural");
    // The names come from the preset's own table, so a setting added to the preset is covered here
    // without a change. Each entry begins with a space, which lets the string follow "--preset
    // natural" directly.
    for (int i = 0; i < natural->count; ++i)
        zeros += std::string(" --set ") + natural->settings[i].name + "=0";
    o = run_glowcam("--preset natural" + zeros + " " + shq(astronaut) + " " + shq(at("none.png")));
    ASSERT_EQ(o.status, 0) << o.output;
    rgb_picture none = read_photo(at("none.png"));
    // Exactly zero rather than merely small: a preset value that survived its --set and altered a
    // single compared sample would show up here.
    EXPECT_EQ(mean_difference(before, none, 0, 0, 512, 512), 0.0);
}

TEST_F(Cli, ClipGoesThroughAPipeFrameForFrameWithItsHeaders)
{
    std::string header = write_clip(at("in.y4m"), "C420jpeg", 30, 256, 256, YUV_420);
    // The two dashes stand for standard input and output, and the cats make both of them real
    // pipes instead of files. Messages go to standard error, outside the pipe, and so end up in
    // `o.output`.
    outcome o = sh("cat " + shq(at("in.y4m")) + " | " + shq(glowcam) +
                   " video - - --preset natural --compare " + shq(at("first.png")) + " | cat > " +
                   shq(at("out.y4m")));
    // A shell pipeline returns the status of its last command, here cat. The message checked next
    // is what shows that glowcam itself finished.
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("30 frames (256x256, i420) -> standard output"), std::string::npos)
        << o.output;
    clip in = read_clip(at("in.y4m")), out = read_clip(at("out.y4m"));
    EXPECT_EQ(out.header, header);
    ASSERT_EQ(out.frames.size(), 30u);
    EXPECT_EQ(out.frame_headers, in.frame_headers);
    for (size_t f = 0; f < 30; ++f) {
        ASSERT_EQ(out.frames[f].data.size(), in.frames[f].data.size());
        // Frame for frame: each output frame is closest to its own input.
        auto distance = [](const yuv_picture &a, const yuv_picture &b) {
            double sum = 0;
            for (size_t i = 0; i < a.data.size(); ++i)
                sum += std::abs(int(a.data[i]) - int(b.data[i]));
            return sum / double(a.data.size());
        };
        double own = distance(out.frames[f], in.frames[f]);
        // The first frame has no predecessor and the last has no successor. As the picture moves
        // with each frame, an output that was delayed, repeated or skipped would lie closer to a
        // neighbour than to its own input.
        if (f > 0) {
            EXPECT_LT(own, distance(out.frames[f], in.frames[f - 1])) << "frame " << f;
        }
        if (f + 1 < 30) {
            EXPECT_LT(own, distance(out.frames[f], in.frames[f + 1])) << "frame " << f;
        }
    }
    // Every frame: the face (moving left a pixel a frame) changed, the
    // background not. The photo is squeezed to 286 by 256 for the clip.
    auto luma_difference = [](const yuv_picture &a, const yuv_picture &b, uint32_t x0, uint32_t y0,
                              uint32_t x1, uint32_t y1) {
        // The Y plane comes first in `data`, one byte per pixel, so indexing by the width alone
        // reads luma and never reaches the chroma planes.
        double sum = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                sum += std::abs(int(a.data[size_t(y) * a.width + x]) -
                                int(b.data[size_t(y) * b.width + x]));
        return sum / double((x1 - x0) * (y1 - y0));
    };
    for (uint32_t f = 0; f < 30; ++f) {
        // The face's photo columns 180 to 290 shrink by 286/512 to about 100 to 162, and rows 60
        // to 190 are halved to 30 to 95. The rectangle moves left with the picture: for frame 29
        // it spans columns 71 to 133.
        double face = luma_difference(in.frames[f], out.frames[f], 100 - f, 30, 162 - f, 95);
        // The background rectangles stay put while the picture moves beneath them, and are narrow
        // enough to stay on background throughout. In frame 29 columns 0 to 30 show photo columns
        // of about 52 to 106, still left of the 110 used for the photo.
        double flag = luma_difference(in.frames[f], out.frames[f], 0, 0, 30, 256);
        double wall = luma_difference(in.frames[f], out.frames[f], 200, 0, 256, 120);
        EXPECT_GT(face, 0.7) << "frame " << f;
        EXPECT_LT(flag, 0.05) << "frame " << f;
        EXPECT_LT(wall, 0.05) << "frame " << f;
    }
    rgb_picture first = read_photo(at("first.png"));
    EXPECT_EQ(first.width, 2 * 256u + 8);
}

// The formats to try: GLOWCAM_CLI_FORMATS ("i420,yuy2"), else all ten.
std::vector<const obs_format_row *> formats_to_try()
{
    std::vector<const obs_format_row *> out;
    const char *list = std::getenv("GLOWCAM_CLI_FORMATS");
    if (!list || !*list) {
        // The loop variable must be a reference: its address is kept, and it has to be that of the
        // table's row, not of a copy that ends with the iteration.
        for (const obs_format_row &row : obs_format_table)
            out.push_back(&row);
        return out;
    }
    std::stringstream names(list);
    std::string name;
    // Unknown names are skipped without a message, and spaces are not trimmed, so "i420, yuy2"
    // looks up " yuy2". If no name matches, the result is empty and the test's first assertion
    // fails.
    while (std::getline(names, name, ','))
        if (const obs_format_row *row = obs_format_find(name.c_str()))
            out.push_back(row);
    return out;
}

TEST_F(Cli, EveryFormatCarriesThePhoto)
{
    std::vector<const obs_format_row *> formats = formats_to_try();
    ASSERT_FALSE(formats.empty());
    for (const obs_format_row *row : formats) {
        SCOPED_TRACE(row->name);
        // The same format without and with effects: only the face differs.
        std::string plain = at(std::string("plain-") + row->name + ".png");
        std::string natural = at(std::string("natural-") + row->name + ".png");
        outcome o = run_glowcam(std::string("--format ") + row->name + " " + shq(astronaut) + " " +
                                shq(plain));
        ASSERT_EQ(o.status, 0) << o.output;
        EXPECT_NE(o.output.find(std::string("(512x512, ") + row->name + ")"), std::string::npos)
            << o.output;
        // The run above passes the format as a separate word and this one uses an equals sign, so
        // both spellings are exercised.
        o = run_glowcam(std::string("--format=") + row->name + " --preset natural " +
                        shq(astronaut) + " " + shq(natural));
        ASSERT_EQ(o.status, 0) << o.output;
        // `before` has been through the same format without effects, so the format's own loss is
        // on both sides and cancels out.
        rgb_picture before = read_photo(plain), after = read_photo(natural);
        ASSERT_EQ(after.width, 512u);
        ASSERT_EQ(after.height, 512u);
        EXPECT_GT(face_difference(before, after), 0.8);
        EXPECT_LT(background_difference(before, after), 0.1);
        // Without effects the picture comes back up to the format's own loss.
        EXPECT_LT(background_difference(read_photo(astronaut), before), 2.5);
    }
}

TEST_F(Cli, DrawsAProgressBarOnATerminalAndStartsItsOwnXvfb)
{
    std::string header = write_clip(at("in.y4m"), "C444", 12, 128, 96, YUV_444);
    // script(1) gives the program a terminal; no DISPLAY, so glowcam starts Xvfb.
    std::string command = shq(glowcam) + " " + shq(at("in.y4m")) + " " + shq(at("out.y4m")) +
                          " --compare " + shq(at("first.jpg"));
    // script takes the command as a single string and hands it to a shell, hence the second round
    // of shq() over paths already quoted once. Its -e option passes on the command's exit status,
    // so `o.status` is glowcam's own.
    outcome o = sh("env -u DISPLAY script -qec " + shq(command) + " /dev/null");
    ASSERT_EQ(o.status, 0) << o.output;
    // A carriage return before the bracket shows that the bar is redrawn in place on one line.
    EXPECT_NE(o.output.find("\r["), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("12/12 frames"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find(" fps "), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("0:00 left"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("12 frames (128x96, i444)"), std::string::npos) << o.output;
    clip out = read_clip(at("out.y4m"));
    EXPECT_EQ(out.header, header);
    EXPECT_EQ(out.frames.size(), 12u);
    EXPECT_EQ(read_photo(at("first.jpg")).width, 2 * 128u + 8);
}

namespace
{

// A copy of the plugin folder made of links, with some data files left out.
std::string plugin_copy_without(const fs::path &root, const std::vector<std::string> &left_out)
{
    // The folder's name matters: the library is looked up under the name of the plugin folder, as
    // the empty-plugin message below shows. Each call needs its own `root`, because creating a
    // link that already exists throws.
    fs::path copy = root / "obs-glowcam";
    fs::create_directories(copy / "bin");
    fs::create_directory_symlink(fs::path(plugin_dir) / "bin" / "64bit", copy / "bin" / "64bit");
    fs::create_directories(copy / "data");
    // `data` is a real folder with one link per entry, so single files can be left out, whereas
    // 64bit is linked whole. A link's target is resolved from where the link lies, so `plugin_dir`
    // has to be an absolute path.
    for (const auto &entry : fs::directory_iterator(fs::path(plugin_dir) / "data")) {
        std::string name = entry.path().filename().string();
        if (std::find(left_out.begin(), left_out.end(), name) == left_out.end())
            fs::create_symlink(entry.path(), copy / "data" / name);
    }
    return copy.string();
}

// The file of the last network the built model file names.
std::string last_network_file()
{
    std::ifstream model(fs::path(plugin_dir) / "data" / "M_SenseME_Face_Video_5.3.3.model");
    std::string role, kind, file, size, line, last;
    while (std::getline(model, line)) {
        // Only lines with at least four words count. `last` is separate from `file` because a
        // shorter line may already have overwritten `file` before the read fails. Without any such
        // line, or without the model file, the result is empty and the caller's assertion stops
        // the test.
        std::istringstream words(line);
        if (words >> role >> kind >> file >> size)
            last = file;
    }
    return last;
}

} // namespace

TEST_F(Cli, EveryFailureSaysWhyInOneLineWithItsExitCode)
{
    std::ofstream(at("text.png")) << "not a picture\n";
    std::ofstream(at("bad.y4m")) << "YUV4MPEG2 W4 H2 C420p10\n";
    write_clip(at("cut.y4m"), "C420jpeg", 2, 64, 64, YUV_420);
    // A 64 by 64 4:2:0 frame takes 4096 + 2 * 1024 = 6144 bytes, so cutting 100 bytes leaves the
    // first frame whole and the second short. That is why the message says "after 1 frames".
    fs::resize_file(at("cut.y4m"), fs::file_size(at("cut.y4m")) - 100);
    write_clip(at("clip.y4m"), "C420jpeg", 2, 64, 64, YUV_420);
    std::string no_model = plugin_copy_without(dir / "a", {"M_SenseME_Face_Video_5.3.3.model"});
    std::string network = last_network_file();
    ASSERT_FALSE(network.empty());
    std::string no_network = plugin_copy_without(dir / "b", {network});
    fs::create_directories(at("empty-plugin"));
    fs::create_directories(at("folder"));
    const std::string in = shq(small_picture()), out = shq(at("out.png"));

    // The output path with "/./" names the input file by a different spelling, so comparing the
    // two strings would not be enough. Its input is the cut clip, yet status 2 is expected rather
    // than 3: the check has to come before the frames are read.
    struct {
        std::string args;
        // The codes group the failures: 2 for bad arguments, 3 for the input, 4 for the output, 5
        // for loading the plugin and 6 for an engine that cannot become ready. The display tests
        // below expect 7.
        int status;
        std::string message;
    } cases[] = {
        {shq(at("missing.png")) + " " + out, 3,
         "cannot read " + at("missing.png") + ": No such file or directory"},
        {"video " + shq(at("missing.y4m")) + " -", 3, "cannot read " + at("missing.y4m")},
        {shq(at("text.png")) + " " + out, 3, at("text.png") + ": not a PNG or JPEG picture"},
        {shq(at("folder")) + " " + out, 3, "cannot read " + at("folder") + ": Is a directory"},
        {shq(at("bad.y4m")) + " -", 3, "unsupported Y4M colour space 'C420p10'"},
        {shq(at("cut.y4m")) + " " + shq(at("o.y4m")), 3,
         "Y4M stream ends inside a frame (after 1 frames)"},
        {"--format nv21 " + in + " " + out, 2, "unknown format 'nv21'"},
        {"--set BEAUTIFY_SMOOTH_STRENGTH=lots " + in + " " + out, 2,
         "value of BEAUTIFY_SMOOTH_STRENGTH is not a number: 'lots'"},
        {"--set BEAUTIFY_SMOOTH_STRENGTH=3 " + in + " " + out, 2,
         "value of BEAUTIFY_SMOOTH_STRENGTH out of range: 3 (allowed 0 to 1)"},
        {"--set BEAUTIFY_WHITEN_STRENGHT=0.3 " + in + " " + out, 2,
         "unknown parameter 'BEAUTIFY_WHITEN_STRENGHT' (did you mean BEAUTIFY_WHITEN_STRENGTH?)"},
        {"--preset glam " + in + " " + out, 2, "unknown preset 'glam'"},
        {shq(at("cut.y4m")) + " " + shq(dir.string() + "/./cut.y4m"), 2, "is the input itself"},
        {in + " " + shq(at("no/such/dir/out.png")), 4, "cannot write " + at("no/such/dir/out.png")},
        {"--compare " + shq(at("no/such/dir/c.png")) + " " + in + " " + out, 4,
         "cannot write " + at("no/such/dir/c.png")},
        {"--compare " + shq(at("no/such/dir/v.png")) + " " + shq(at("clip.y4m")) + " " +
             shq(at("v.y4m")),
         4, "cannot write " + at("no/such/dir/v.png")},
        {shq(at("clip.y4m")) + " /dev/full", 4, "cannot write /dev/full: No space left on device"},
        {"--plugin " + shq(at("nowhere")) + " " + in + " " + out, 5,
         "plugin folder " + at("nowhere") + " does not exist"},
        {"--plugin " + shq(at("empty-plugin")) + " " + in + " " + out, 5,
         "cannot load " + at("empty-plugin") + "/bin/64bit/empty-plugin.so: library not found"},
        {"--plugin " + shq(no_model) + " " + in + " " + out, 6,
         "the engine cannot become ready: no face model M_SenseME_Face_Video_5.3.3.model in " +
             no_model + "/data"},
        {"--plugin " + shq(no_network) + " " + in + " " + out, 6,
         "the face model names " + network + ", which is missing from " + no_network + "/data"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.args);
        // Standard output is thrown away so that `o.output` holds the error text alone, including
        // for the cases that write the clip to "-".
        outcome o = run_glowcam(c.args + " >/dev/null");
        EXPECT_EQ(o.status, c.status) << o.output;
        // rfind() with position 0 can match only at the start, so this checks the prefix without
        // searching the rest. Together with the newline checks below, it requires exactly one
        // complete line.
        EXPECT_EQ(o.output.rfind("glowcam: ", 0), 0u) << o.output;
        EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
        EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << o.output;
        EXPECT_EQ(o.output.back(), '\n');
    }
}

TEST_F(Cli, AnUnreachableDisplaySaysSo)
{
    // The assignment has to stand before the program's name, which run_glowcam() has no room for,
    // so the command is put together here.
    outcome o =
        sh("DISPLAY=:4242 " + shq(glowcam) + " " + shq(small_picture()) + " " + shq(at("out.png")));
    EXPECT_EQ(o.status, 7) << o.output;
    EXPECT_EQ(o.output, "glowcam: cannot open the X display :4242 (libobs did not start)\n");
}

TEST_F(Cli, NoDisplayAndNoXvfbSaysSo)
{
    // The folder given as PATH is never created, so no Xvfb can be found in it. The shell finds
    // env through its own PATH, and glowcam still starts because it is named by its path.
    outcome o = sh("env -u DISPLAY PATH=" + shq(at("empty")) + " " + shq(glowcam) + " " +
                   shq(small_picture()) + " " + shq(at("out.png")));
    EXPECT_EQ(o.status, 7) << o.output;
    EXPECT_EQ(o.output, "glowcam: no X display: DISPLAY is not set and Xvfb is not installed "
                        "(install xvfb or run inside an X session)\n");
    EXPECT_FALSE(fs::exists(at("out.png")));
}

TEST_F(Cli, DiagnosisTellsADisplayWithoutOpenGl)
{
    std::string xvfb = platform_find_program("Xvfb");
    ASSERT_FALSE(xvfb.empty());
    private_display server;
    std::string display, error;
    ASSERT_TRUE(platform_start_xvfb(xvfb, &server, &display, &error, {"-extension", "GLX"}))
        << error;
    const char *before = std::getenv("DISPLAY");
    // Copied into a string at once, because the pointer from getenv() may no longer be valid after
    // the environment is changed below.
    std::string usual = before ? before : "";
    // Checked first as the counterpart: without it, a diagnosis that reported missing OpenGL
    // everywhere would pass too.
    EXPECT_EQ(engine_diagnose(plugin_dir), ""); // the usual display has OpenGL
    // engine_diagnose() is given no display, so the test switches its own process to the new
    // server. The variable is put back before the server stops, which keeps later code in this
    // process from being pointed at a display that is gone.
    platform_set_environment("DISPLAY", display.c_str());
    std::string why = engine_diagnose(plugin_dir);
    platform_set_environment("DISPLAY", usual.c_str());
    platform_stop_xvfb(&server);
    EXPECT_EQ(why, "no OpenGL context on this display (opengl_check: no OpenGL context)");
}

TEST_F(Cli, AnEngineWithoutOpenGlIsNeverReadyAndSaysWhy)
{
    private_display server;
    std::string display, error;
    ASSERT_TRUE(platform_start_xvfb(platform_find_program("Xvfb"), &server, &display, &error,
                                    {"-extension", "GLX"}))
        << error;
    // Here DISPLAY is set for the one command alone, so the test's own environment stays as it is.
    // The engine is not expected to become ready, and the short timeout keeps the wait from
    // dragging on.
    outcome o = sh("DISPLAY=" + display + " " + shq(glowcam) + " --ready-timeout 3 " +
                   shq(small_picture()) + " " + shq(at("out.png")));
    platform_stop_xvfb(&server);
    // 6 and not 7: the display can be reached, but the engine on it does not become ready.
    EXPECT_EQ(o.status, 6) << o.output;
    EXPECT_EQ(o.output, "glowcam: the engine never became ready: no OpenGL context on this "
                        "display (opengl_check: no OpenGL context)\n");
    EXPECT_FALSE(fs::exists(at("out.png")));
}
