// The glowcam command's pieces: parameter table and values, command line,
// Y4M streams, photo files, the ten frame formats, the progress line.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <media-io/video-io.h>

#include "image_io.h"
#include "obs_frame.h"
#include "options.h"
#include "beautify_param_names.h"
#include "param_info.h"
#include "param_store.h"
#include "progress.h"
#include "y4m.h"

namespace fs = std::filesystem;

namespace
{

// One folder for the run, removed at its end.
struct scratch_root {
    // Stays empty until the first call of scratch_dir, so a run whose tests need no files creates
    // and removes nothing.
    fs::path dir;
    ~scratch_root()
    {
        if (!dir.empty())
            fs::remove_all(dir);
    }
} scratch;

// Gives the running test its own folder below the shared root, which the first call creates. The
// folder depends only on the test's name, so repeated calls within one test return the same path;
// BrokenStreamsSayWhy relies on that. Call it from a test body, because there is no current test
// info outside one.
fs::path scratch_dir()
{
    fs::path &dir = scratch.dir;
    if (dir.empty()) {
        std::random_device random;
        // create_directories returns false when the folder already exists, so the loop draws
        // another number until it has made a new one. The root therefore belongs to this run
        // alone, and remove_all at the end cannot delete another run's files.
        do
            dir = fs::temp_directory_path() / ("glowcam-cli-unit-" + std::to_string(random()));
        while (!fs::create_directories(dir));
    }
    fs::path own = dir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(own);
    return own;
}

// A smooth, colourful picture: gradients and a soft disc, alpha opaque.
rgb_picture smooth_picture(uint32_t w, uint32_t h)
{
    // Slow changes matter here: JPEG and subsampled chroma lose sharp edges, and the small
    // tolerances in the round-trip tests hold only because neighbouring pixels are nearly alike.
    // Pixels are stored as B, G, R, A, four bytes each, with no padding between lines.
    rgb_picture p;
    p.width = w;
    p.height = h;
    p.argb.resize(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t *px = &p.argb[(size_t(y) * w + x) * 4];
            double dx = x - w / 2.0, dy = y - h / 2.0;
            // The disc grows with the picture's area. At 64 by 48 the divisor is 384, so red falls
            // to 1/e of its peak about 20 pixels from the centre.
            double disc = std::exp(-(dx * dx + dy * dy) / (w * h / 8.0));
            // Multiplying before the integer division keeps the gradient; x / w alone would be 0
            // everywhere. At w = 64 and x = 32 this gives 40 + 75 = 115. Blue stays below 190,
            // green below 180 and red at or below 210, so none of the casts wraps.
            px[0] = uint8_t(40 + 150 * x / w); // B
            px[1] = uint8_t(60 + 120 * y / h); // G
            px[2] = uint8_t(50 + 160 * disc);  // R
            px[3] = 255;
        }
    return p;
}

// Returns the largest distance between two bytes at the same index, or 0 for empty input. It uses
// EXPECT because the ASSERT macros return without a value and so do not compile in a function that
// returns int. After a size mismatch it still compares the part that both share.
int max_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

} // namespace

// ---------------------------------------------------------------- parameters

TEST(ParamInfo, TableHasThePublishedNamesWithRangesAroundNeutral)
{
    // This has to stop the test on a mismatch, since the loop reads both tables with one index and
    // would run past the end of the shorter one.
    ASSERT_EQ(param_name_count, beautify_param_count);
    for (int i = 0; i < param_name_count; ++i) {
        const param_name_row &row = param_name_table[i];
        EXPECT_STREQ(row.name, beautify_params_expected[i].name) << "row " << i;
        EXPECT_EQ(row.id, beautify_params_expected[i].id) << "row " << i;
        EXPECT_LT(row.min_value, row.max_value) << row.name;
        EXPECT_GE(row.neutral, row.min_value) << row.name;
        EXPECT_LE(row.neutral, row.max_value) << row.name;
        EXPECT_LT(int(row.group), param_group_count) << row.name;
        EXPECT_GT(std::strlen(row.what), 5u) << row.name;
        // Compares addresses, not just names: the lookup can return only one row per name, so two
        // rows with the same name could not both pass.
        EXPECT_EQ(param_info_find(row.name), &row);
    }
}

TEST(ParamInfo, EveryPresetSettingIsAcceptedByTheParser)
{
    for (const param_preset &p : param_preset_table) {
        EXPECT_GT(p.count, 0);
        for (int i = 0; i < p.count; ++i) {
            // Each preset value is turned into the text a user would type after --set and parsed
            // again. A preset with a misspelt name or a value outside its range therefore fails
            // here.
            char text[128];
            std::snprintf(text, sizeof text, "%s=%g", p.settings[i].name,
                          double(p.settings[i].value));
            std::string name, error;
            float value;
            EXPECT_TRUE(param_parse_setting(text, &name, &value, &error))
                << p.name << ": " << error;
        }
    }
    EXPECT_NE(param_preset_find("natural"), nullptr);
    EXPECT_NE(param_preset_find("strong"), nullptr);
    // Preset names are matched with their case, unlike the frame format names.
    EXPECT_EQ(param_preset_find("Natural"), nullptr);
}

// One input for the parser with its expected result; value counts only when ok is true, and
// message only when it is false.
struct setting_case {
    const char *text;
    bool ok;
    float value;         // when ok
    const char *message; // a part of the error when not ok
};

class ParamSetting : public ::testing::TestWithParam<setting_case>
{
};

TEST_P(ParamSetting, ParsesOrSaysWhy)
{
    const setting_case &c = GetParam();
    std::string name, error;
    // No accepted case expects -99, so a parser that reports success without storing a value is
    // caught.
    float value = -99;
    bool ok = param_parse_setting(c.text, &name, &value, &error);
    ASSERT_EQ(ok, c.ok) << c.text << " -> " << error;
    if (ok) {
        // Exact comparison works because the accepted values (-1, 0, 0.5 and 1) have exact binary
        // forms.
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(name, std::string(c.text).substr(0, std::string(c.text).find('=')));
    } else {
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // The message has to stay on one line, without a line break inside or at its end.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// Both ends of a range are allowed: 1 passes and 1.01 fails. nan and inf must be refused as
// non-numbers, because nan compares false with both limits and could slip through a plain range
// check. The suggestion cases cover wrong case, a dropped letter and a missing prefix. The last
// one depends on the table's own spelling, MUSLE, which must be offered to someone who types
// MUSCLE; correcting the table would break the published name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamSetting,
    ::testing::Values(setting_case{"BEAUTIFY_SMOOTH_STRENGTH=0.5", true, 0.5f, ""},
                      setting_case{"BEAUTIFY_SMOOTH_STRENGTH=0", true, 0.0f, ""},
                      setting_case{"BEAUTIFY_SMOOTH_STRENGTH=1", true, 1.0f, ""},
                      setting_case{"BEAUTIFY_3D_EYE_ANGLE_RATIO=-1", true, -1.0f, ""},
                      setting_case{"BEAUTIFY_SMOOTH_MODE=1", true, 1.0f, ""},
                      setting_case{"BEAUTIFY_SMOOTH_MODE=2", false, 0, "allowed 0 to 1"},
                      setting_case{"BEAUTIFY_SMOOTH_STRENGTH=1.01", false, 0,
                                   "out of range: 1.01 (allowed 0 to 1)"},
                      setting_case{"BEAUTIFY_SMOOTH_STRENGTH=-0.1", false, 0, "out of range"},
                      setting_case{"BEAUTIFY_3D_EYE_ANGLE_RATIO=-1.5", false, 0, "allowed -1 to 1"},
                      setting_case{"BEAUTIFY_SMOOTH_MODE=0.5", false, 0, "whole number"},
                      setting_case{"BEAUTIFY_SMOOTH_STRENGTH=", false, 0, "not a number"},
                      setting_case{"BEAUTIFY_SMOOTH_STRENGTH=abc", false, 0, "not a number: 'abc'"},
                      setting_case{"BEAUTIFY_SMOOTH_STRENGTH=0.5x", false, 0, "not a number"},
                      setting_case{"BEAUTIFY_SMOOTH_STRENGTH=nan", false, 0, "not a number"},
                      setting_case{"BEAUTIFY_SMOOTH_STRENGTH=inf", false, 0, "not a number"},
                      setting_case{"BEAUTIFY_SMOOTH_STRENGTH", false, 0, "NAME=VALUE"},
                      setting_case{"=0.5", false, 0, "NAME=VALUE"},
                      setting_case{"beautify_smooth_strength=0.5", false, 0,
                                   "unknown parameter 'beautify_smooth_strength' (did you mean "
                                   "BEAUTIFY_SMOOTH_STRENGTH?)"},
                      setting_case{"BEAUTIFY_SMOTH_STRENGTH=0.5", false, 0,
                                   "did you mean BEAUTIFY_SMOOTH_STRENGTH"},
                      setting_case{"SMOOTH_STRENGTH=0.5", false, 0,
                                   "did you mean BEAUTIFY_SMOOTH_STRENGTH"},
                      setting_case{"BEAUTIFY_SMOOTH_STRENGTH =0.5", false, 0, "unknown parameter"},
                      setting_case{"BEAUTIFY_3D_APPLE_MUSCLE_RATIO=0.5", false, 0,
                                   "did you mean BEAUTIFY_3D_APPLE_MUSLE_RATIO"}));

TEST(ParamInfo, FarNamesGetNoSuggestion)
{
    std::string name, error;
    float value;
    // This name is too unlike the table's names for a useful guess, so the error must point to the
    // full list instead of suggesting a wrong parameter.
    ASSERT_FALSE(param_parse_setting("BRIGHTNESS=1", &name, &value, &error));
    EXPECT_EQ(error.find("did you mean"), std::string::npos) << error;
    EXPECT_NE(error.find("--list-params"), std::string::npos) << error;
}

TEST(ParamInfo, ListingHasEveryNameWithItsRange)
{
    std::string listing = param_info_listing();
    for (const param_name_row &row : param_name_table)
        EXPECT_NE(listing.find(row.name), std::string::npos) << row.name;
    EXPECT_NE(listing.find("BEAUTIFY_3D_EYE_ANGLE_RATIO"), std::string::npos);
    // The listing writes a range as minimum, two dots, maximum; the eye angle ratio is a parameter
    // that reaches below zero.
    EXPECT_NE(listing.find("-1..1"), std::string::npos);
    EXPECT_NE(listing.find("natural"), std::string::npos);
}

// -------------------------------------------------------------- command line

namespace
{
// Runs the option parser as main would, with the program name put in front as argument 0. args is
// a copy, so the caller's list stays unchanged. No null pointer follows the last argument, so the
// count alone marks the end.
bool parse(std::vector<const char *> args, cli_options *o, std::string *error)
{
    args.insert(args.begin(), "glowcam");
    return parse_options(int(args.size()), const_cast<char **>(args.data()), o, error);
}
} // namespace

// The preset stands after the first --set on this command line, yet its settings must come first
// in the list. Applied in order, explicit values then override the preset wherever the user wrote
// it. With n preset settings, index n holds the smooth strength 0.1 and index n + 1 the whiten
// strength. The line also mixes both spellings, "--set X" and "--set=X", and puts file names
// between options.
TEST(Options, PresetFirstThenEverySetInOrder)
{
    cli_options o;
    std::string error;
    ASSERT_TRUE(parse({"--set", "BEAUTIFY_SMOOTH_STRENGTH=0.1", "a.png", "--preset=natural",
                       "b.jpg", "--set=BEAUTIFY_WHITEN_STRENGTH=0.7"},
                      &o, &error))
        << error;
    EXPECT_EQ(o.mode, MODE_PHOTO);
    EXPECT_EQ(o.input, "a.png");
    EXPECT_EQ(o.output, "b.jpg");
    const param_preset *natural = param_preset_find("natural");
    // Stops here on a wrong count, because the checks below index into the list by the preset's
    // size.
    ASSERT_EQ(o.settings.size(), size_t(natural->count) + 2);
    for (int i = 0; i < natural->count; ++i)
        EXPECT_EQ(o.settings[size_t(i)].name, natural->settings[i].name);
    EXPECT_EQ(o.settings[size_t(natural->count)].name, "BEAUTIFY_SMOOTH_STRENGTH");
    EXPECT_FLOAT_EQ(o.settings[size_t(natural->count)].value, 0.1f);
    EXPECT_EQ(o.settings.back().name, "BEAUTIFY_WHITEN_STRENGTH");
}

TEST(Options, KindOfRunFromWordOrNames)
{
    // A leading word fixes the mode outright. Without one, "-" on either side or a .y4m name means
    // video, and picture extensions mean photo; extensions match in any case.
    struct {
        std::vector<const char *> args;
        run_mode mode;
    } cases[] = {
        {{"video", "-", "-"}, MODE_VIDEO},    {{"-", "out.y4m"}, MODE_VIDEO},
        {{"in.Y4M", "-"}, MODE_VIDEO},        {{"photo", "in.jpg", "out.png"}, MODE_PHOTO},
        {{"in.jpeg", "out.JPG"}, MODE_PHOTO},
    };
    for (auto &c : cases) {
        cli_options o;
        std::string error;
        ASSERT_TRUE(parse(c.args, &o, &error)) << error;
        EXPECT_EQ(o.mode, c.mode) << c.args[0];
    }
}

TEST(Options, FormatNamesAnyCase)
{
    for (const obs_format_row &row : obs_format_table) {
        cli_options o;
        std::string error;
        std::string upper = row.name;
        // toupper is undefined for negative values other than EOF, and char may be signed, hence
        // the cast to unsigned char.
        for (char &ch : upper)
            ch = char(std::toupper((unsigned char)ch));
        ASSERT_TRUE(parse({"--format", upper.c_str(), "a.png", "b.png"}, &o, &error)) << error;
        EXPECT_EQ(o.format, row.value);
    }
}

TEST(Options, FailuresSayWhy)
{
    // The cases cover a missing value, unknown words, the wrong number of file names and unusable
    // file types. Parameter errors raised by --set must reach the user with the parser's own
    // wording. A timeout of 0 is refused with the same message as a word, so zero cannot be used
    // to mean no limit.
    struct {
        std::vector<const char *> args;
        const char *message;
    } cases[] = {
        {{"--format", "nv21", "a.png", "b.png"}, "unknown format 'nv21'"},
        {{"--format"}, "--format needs a value"},
        {{"--preset", "wild", "a.png", "b.png"}, "unknown preset 'wild'"},
        {{"--set", "BEAUTIFY_SMOOTH_STRENGTH=2", "a.png", "b.png"}, "out of range"},
        {{"--set", "BEAUTIFY_SMOOTHSTRENGTH=1", "a.png", "b.png"}, "unknown parameter"},
        {{"--bogus", "a.png", "b.png"}, "unknown option --bogus"},
        {{"a.png"}, "an input and an output are needed"},
        {{"a.png", "b.png", "c.png"}, "too many arguments: c.png"},
        {{"a.png", "b.gif"}, "cannot tell the picture type of b.gif"},
        {{"--compare", "x.bmp", "a.png", "b.png"}, "cannot tell the picture type of x.bmp"},
        {{"photo", "-", "b.png"}, "not standard input"},
        {{"--ready-timeout", "0", "a.png", "b.png"}, "--ready-timeout wants seconds"},
        {{"--ready-timeout", "soon", "a.png", "b.png"}, "--ready-timeout wants seconds"},
    };
    for (auto &c : cases) {
        cli_options o;
        std::string error;
        EXPECT_FALSE(parse(c.args, &o, &error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// --------------------------------------------------------------- Y4M streams

namespace
{
// Fills the planes with a pattern that shows up misplaced data. Byte i is 7i + 31 * seed modulo
// 256, so frame 0 starts 0, 7, 14 and frame 1 starts 31, 38, 45. Since 7 is odd, 256 consecutive
// bytes all differ, and a shift by one byte or a swapped frame breaks the comparison.
yuv_picture numbered_picture(uint32_t w, uint32_t h, yuv_layout layout, int seed)
{
    yuv_picture p;
    yuv_picture_init(&p, w, h, layout);
    for (size_t i = 0; i < p.data.size(); ++i)
        p.data[i] = uint8_t((i * 7 + size_t(seed) * 31) & 0xff);
    return p;
}
} // namespace

TEST(Y4m, StreamsComeBackWithTheirHeadersForEveryLayout)
{
    // An empty colour means that the header has no C tag, which must be read as 4:2:0. The odd
    // sizes check that chroma planes are rounded the same way when written and read.
    struct {
        const char *colour;
        yuv_layout layout;
        uint32_t w, h;
    } cases[] = {{"", YUV_420, 6, 4},           {" C420jpeg", YUV_420, 7, 5},
                 {" C420mpeg2", YUV_420, 8, 2}, {" C420paldv", YUV_420, 4, 4},
                 {" C420", YUV_420, 5, 3},      {" C422", YUV_422, 5, 3},
                 {" C444", YUV_444, 3, 3},      {" Cmono", YUV_MONO, 9, 1}};
    fs::path dir = scratch_dir();
    for (auto &c : cases) {
        // The reader has to keep this line whole, including tags it does not interpret and the
        // final newline, so that a stream can be passed on with its header unchanged.
        std::string header = "YUV4MPEG2 W" + std::to_string(c.w) + " H" + std::to_string(c.h) +
                             " F30000:1001 Ip A1:1" + c.colour + " XYSCSS=SOMETHING\n";
        fs::path file = dir / "clip.y4m";
        y4m_writer w;
        std::string error;
        ASSERT_TRUE(y4m_create(file.string(), header, &w, &error)) << error;
        // The middle header carries a parameter and is five bytes longer than the plain one. Frame
        // headers must come back word for word too.
        const char *frame_headers[] = {"FRAME\n", "FRAME Ixyz\n", "FRAME\n"};
        for (int f = 0; f < 3; ++f)
            ASSERT_TRUE(y4m_write_frame(&w, frame_headers[f],
                                        numbered_picture(c.w, c.h, c.layout, f), &error));
        // The writer has to be finished before the same file is opened for reading, or the last
        // frames might not be in it yet.
        ASSERT_TRUE(y4m_finish(&w, &error)) << error;

        y4m_reader r;
        ASSERT_TRUE(y4m_open(file.string(), &r, &error)) << c.colour << error;
        EXPECT_EQ(r.header, header);
        EXPECT_EQ(r.width, c.w);
        EXPECT_EQ(r.height, c.h);
        EXPECT_EQ(r.layout, c.layout) << c.colour;
        EXPECT_EQ(r.rate_num, 30000u);
        EXPECT_EQ(r.rate_den, 1001u);
        // Dividing the size of the body by that of a plain frame still gives three. For 9 by 1
        // mono the frames take 15 + 20 + 15 = 50 bytes, and 50 / 15 rounds down to 3.
        EXPECT_EQ(r.frames_expected, 3u) << c.colour; // one frame has a longer header
        for (int f = 0; f < 3; ++f) {
            yuv_picture p;
            std::string fh;
            ASSERT_EQ(y4m_read_frame(&r, &p, &fh, &error), 1) << error;
            EXPECT_EQ(fh, frame_headers[f]);
            EXPECT_EQ(p.data, numbered_picture(c.w, c.h, c.layout, f).data) << c.colour;
        }
        yuv_picture p;
        std::string fh;
        // A read gives 1 for a frame, 0 when the stream ends between frames and -1 when it is
        // broken. The fourth read must be a clean end, not an error.
        EXPECT_EQ(y4m_read_frame(&r, &p, &fh, &error), 0);
        y4m_close(&r);
    }
}

TEST(Y4m, BrokenStreamsSayWhy)
{
    // opens tells errors found in the stream header from those found at the first frame. A 4 by 2
    // picture in 4:2:0 needs 8 + 2 + 2 = 12 bytes, so "123" is cut short. The FRAMES case has all
    // twelve, which leaves its header as the only thing wrong.
    struct {
        std::string bytes;
        bool opens;
        const char *message;
    } cases[] = {
        {"", false, "not a Y4M stream"},
        {"P6\n3 2\n255\n", false, "not a Y4M stream"},
        {"YUV4MPEG2 W4 C420\n", false, "without a usable frame size"},
        {"YUV4MPEG2 W4 H2 C420p10\n", false, "unsupported Y4M colour space 'C420p10'"},
        {"YUV4MPEG2 W4 H2 C444alpha\n", false, "unsupported Y4M colour space"},
        {"YUV4MPEG2 W4 H2\nFRAME\n123", true, "ends inside a frame"},
        {"YUV4MPEG2 W4 H2\nFRAMES\n123456789012", true, "broken Y4M frame header"},
        {"YUV4MPEG2 W4 H2\nFRAME", true, "broken Y4M frame header"},
    };
    fs::path file = scratch_dir() / "broken.y4m";
    for (auto &c : cases) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before y4m_open reads it. Opening it again for the next case empties it first.
        std::ofstream(file, std::ios::binary) << c.bytes;
        y4m_reader r;
        std::string error;
        bool opened = y4m_open(file.string(), &r, &error);
        ASSERT_EQ(opened, c.opens) << c.message << ": " << error;
        if (opened) {
            yuv_picture p;
            std::string fh;
            // A cut or malformed frame must give -1; a 0 would make a damaged file look like a
            // complete, shorter one.
            EXPECT_EQ(y4m_read_frame(&r, &p, &fh, &error), -1) << c.message;
            y4m_close(&r);
        }
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    y4m_reader r;
    std::string error;
    EXPECT_FALSE(y4m_open((scratch_dir() / "missing.y4m").string(), &r, &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// --------------------------------------------------------------- photo files

TEST(ImageIo, PngIsExactJpegIsCloseAlphaIsKept)
{
    fs::path dir = scratch_dir();
    rgb_picture p = smooth_picture(33, 21);
    std::string error;
    // The upper-case extension checks that the file type is chosen without regard to case. At 33
    // by 21 neither side is a multiple of the 8-pixel JPEG block, so partial blocks at the edges
    // are covered as well.
    for (const char *name : {"a.png", "a.JPG", "a.jpeg"}) {
        ASSERT_TRUE(image_write((dir / name).string(), p, &error)) << error;
        rgb_picture back;
        ASSERT_TRUE(image_read((dir / name).string(), &back, &error)) << error;
        EXPECT_EQ(back.width, 33u);
        EXPECT_EQ(back.height, 21u);
        EXPECT_FALSE(back.has_alpha);
        // Alpha bytes are compared too, so a reader must fill in opaque alpha for JPEG, which
        // stores none.
        int worst = max_difference(back.argb, p.argb);
        if (std::string(name) == "a.png")
            EXPECT_EQ(worst, 0);
        else
            EXPECT_LE(worst, 24);
    }
    rgb_picture see_through = p;
    see_through.has_alpha = true;
    // Alpha sits at every fourth byte, starting with index 3. The values run 3, 7, 11 up to 255
    // and then repeat, so both nearly clear and opaque pixels occur.
    for (size_t i = 3; i < see_through.argb.size(); i += 4)
        see_through.argb[i] = uint8_t(i);
    ASSERT_TRUE(image_write((dir / "alpha.png").string(), see_through, &error)) << error;
    rgb_picture back;
    ASSERT_TRUE(image_read((dir / "alpha.png").string(), &back, &error)) << error;
    EXPECT_TRUE(back.has_alpha);
    // libpng stores colour under partial alpha as given; compare alpha only.
    for (size_t i = 3; i < back.argb.size(); i += 4)
        ASSERT_EQ(back.argb[i], see_through.argb[i]);
}

TEST(ImageIo, UnreadableFilesSayWhy)
{
    fs::path dir = scratch_dir();
    std::ofstream(dir / "text.png") << "hello, not a picture\n";
    std::ofstream(dir / "cut.png", std::ios::binary) << "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
    struct {
        fs::path path;
        const char *message;
    } cases[] = {{dir / "missing.png", "cannot read"},
                 {dir / "text.png", "not a PNG or JPEG picture"},
                 {dir / "cut.png", "PNG"},
                 {dir, "cannot read"}};
    // The last path is the folder itself: it exists but holds no readable bytes, and must give the
    // same kind of error as a missing file.
    for (auto &c : cases) {
        rgb_picture p;
        std::string error;
        EXPECT_FALSE(image_read(c.path.string(), &p, &error)) << c.path;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    rgb_picture p = smooth_picture(4, 4);
    std::string error;
    // Writing does not create missing parent folders; it fails with a message instead.
    EXPECT_FALSE(image_write((dir / "no-such-dir" / "x.png").string(), p, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

// ------------------------------------------------------- the ten frame formats

TEST(ObsFrame, FormatTableIsTheTenLibobsValues)
{
    int32_t expected[] = {VIDEO_FORMAT_I420, VIDEO_FORMAT_NV12, VIDEO_FORMAT_YVYU,
                          VIDEO_FORMAT_YUY2, VIDEO_FORMAT_UYVY, VIDEO_FORMAT_RGBA,
                          VIDEO_FORMAT_BGRA, VIDEO_FORMAT_BGRX, VIDEO_FORMAT_Y800,
                          VIDEO_FORMAT_I444};
    for (int i = 0; i < obs_format_count; ++i) {
        EXPECT_EQ(obs_format_table[i].value, expected[i]);
        // The rows run from 1 upwards without gaps, so a format's row is at its value minus 1.
        EXPECT_EQ(obs_format_table[i].value, i + 1);
    }
    EXPECT_EQ(obs_format_find("nv21"), nullptr);
}

TEST(ObsFrame, PlanesLieInOneBlockWithTheirLineSizes)
{
    // Expected layout of a 6 by 4 frame, with line sizes in bytes. I420 takes 24 for luma and 6
    // for each chroma plane, 36 in all. NV12 reaches the same total with one plane of interleaved
    // U and V. The packed 4:2:2 formats use two bytes a pixel and the RGB ones four.
    struct {
        int32_t format;
        uint32_t sizes[3];
        size_t total;
    } cases[] = {
        {VIDEO_FORMAT_I420, {6, 3, 3}, 6 * 4 + 2 * 3 * 2},
        {VIDEO_FORMAT_NV12, {6, 6, 0}, 6 * 4 + 6 * 2},
        {VIDEO_FORMAT_YVYU, {12, 0, 0}, 12 * 4},
        {VIDEO_FORMAT_YUY2, {12, 0, 0}, 12 * 4},
        {VIDEO_FORMAT_UYVY, {12, 0, 0}, 12 * 4},
        {VIDEO_FORMAT_RGBA, {24, 0, 0}, 24 * 4},
        {VIDEO_FORMAT_BGRA, {24, 0, 0}, 24 * 4},
        {VIDEO_FORMAT_BGRX, {24, 0, 0}, 24 * 4},
        {VIDEO_FORMAT_Y800, {6, 0, 0}, 6 * 4},
        {VIDEO_FORMAT_I444, {6, 6, 6}, 6 * 4 * 3},
    };
    for (auto &c : cases) {
        obs_frame f;
        obs_frame_init(&f, c.format, 6, 4);
        EXPECT_EQ(f.memory.size(), c.total) << c.format;
        EXPECT_EQ(f.planes[0], f.memory.data());
        // Chroma planes have half of the four rows, except in I444, where they are full size. For
        // formats with a single plane these entries go unused.
        uint32_t rows[3] = {4, c.format == VIDEO_FORMAT_I444 ? 4u : 2u,
                            c.format == VIDEO_FORMAT_I444 ? 4u : 2u};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(f.line_sizes[i], c.sizes[i]) << c.format << " plane " << i;
            if (i == 0)
                continue;
            if (c.sizes[i]) {
                // Each plane starts right where the one before it ends. For I420, U is at offset
                // 24 and V at 24 + 3 * 2 = 30.
                EXPECT_EQ(f.planes[i], f.planes[i - 1] + size_t(f.line_sizes[i - 1]) * rows[i - 1]);
            } else {
                // A plane the format does not have must be null with line size 0, so code that
                // walks the planes can tell where to stop.
                EXPECT_EQ(f.planes[i], nullptr);
            }
        }
    }
}

// A width of 7 is padded to a luma line of 8, so a chroma line is exactly 4 samples, or 8 bytes
// when NV12 interleaves U and V. With 5 rows, the second plane starts at offset 40, not 35.
TEST(ObsFrame, OddWidthsKeepChromaAtHalfTheLumaLineSize)
{
    for (int32_t format : {VIDEO_FORMAT_I420, VIDEO_FORMAT_NV12}) {
        obs_frame f;
        obs_frame_init(&f, format, 7, 5);
        EXPECT_EQ(f.line_sizes[0], 8u);
        EXPECT_EQ(f.planes[1], f.planes[0] + 8 * 5);
        EXPECT_EQ(f.line_sizes[1], format == VIDEO_FORMAT_I420 ? 4u : 8u);
    }
}

TEST(ObsFrame, BytesAreInEachFormatsOrder)
{
    // A pure red picture: R high, B low; in YUV, V above 128 and U below.
    rgb_picture red;
    red.width = 4;
    red.height = 2;
    red.argb.assign(4 * 2 * 4, 0);
    for (size_t i = 0; i < red.argb.size(); i += 4) {
        red.argb[i + 2] = 255;
        red.argb[i + 3] = 255;
    }
    // One frame is reused for all formats, so each conversion has to set up planes and line sizes
    // afresh for its own format.
    obs_frame f;
    obs_frame_from_rgb(red, VIDEO_FORMAT_RGBA, &f);
    EXPECT_EQ(f.planes[0][0], 255);
    EXPECT_EQ(f.planes[0][2], 0);
    obs_frame_from_rgb(red, VIDEO_FORMAT_BGRA, &f);
    EXPECT_EQ(f.planes[0][0], 0);
    EXPECT_EQ(f.planes[0][2], 255);
    obs_frame_from_rgb(red, VIDEO_FORMAT_YUY2, &f);
    EXPECT_LT(f.planes[0][1], 128); // U
    EXPECT_GT(f.planes[0][3], 128); // V
    obs_frame_from_rgb(red, VIDEO_FORMAT_YVYU, &f);
    EXPECT_GT(f.planes[0][1], 128); // V
    EXPECT_LT(f.planes[0][3], 128); // U
    obs_frame_from_rgb(red, VIDEO_FORMAT_UYVY, &f);
    EXPECT_LT(f.planes[0][0], 128);
    EXPECT_GT(f.planes[0][2], 128);
    obs_frame_from_rgb(red, VIDEO_FORMAT_NV12, &f);
    EXPECT_LT(f.planes[1][0], 128);
    EXPECT_GT(f.planes[1][1], 128);
    obs_frame_from_rgb(red, VIDEO_FORMAT_I420, &f);
    EXPECT_LT(f.planes[1][0], 128);
    EXPECT_GT(f.planes[2][0], 128);
    obs_frame_from_rgb(red, VIDEO_FORMAT_I444, &f);
    // Index 7 is the last sample of a full 4 by 2 plane, which checks that I444 fills chroma for
    // every pixel.
    EXPECT_LT(f.planes[1][7], 128);
    EXPECT_GT(f.planes[2][7], 128);
    obs_frame_from_rgb(red, VIDEO_FORMAT_Y800, &f);
    // In limited range this is 16 + 0.299 * 219, about 81.5. Full-range luma would be about 76 and
    // fall outside the tolerance.
    EXPECT_NEAR(f.planes[0][0], 82, 2); // BT.601 luma of pure red
}

TEST(ObsFrame, PhotosComeBackThroughEveryFormat)
{
    rgb_picture before = smooth_picture(64, 48);
    for (const obs_format_row &row : obs_format_table) {
        obs_frame f;
        obs_frame_from_rgb(before, row.value, &f);
        rgb_picture after;
        // The original picture is passed in as well, because it supplies what a frame may lack:
        // alpha, and for Y800 the colour.
        obs_frame_to_rgb(f, before, &after);
        int worst = max_difference(after.argb, before.argb);
        bool exact = row.value == VIDEO_FORMAT_RGBA || row.value == VIDEO_FORMAT_BGRA ||
                     row.value == VIDEO_FORMAT_BGRX;
        // The RGB formats only reorder bytes and must be lossless. The others pass through YUV,
        // where rounding and shared chroma cost a few steps. Y800 meets the same limit because its
        // colour is taken from the original.
        if (exact)
            EXPECT_EQ(worst, 0) << row.name;
        else
            EXPECT_LE(worst, 8) << row.name;
    }
}

TEST(ObsFrame, AlphaComesFromThePictureAndY800KeepsItsColour)
{
    rgb_picture before = smooth_picture(16, 8);
    before.has_alpha = true;
    for (size_t i = 3; i < before.argb.size(); i += 4)
        before.argb[i] = uint8_t(i * 3);
    obs_frame f;
    obs_frame_from_rgb(before, VIDEO_FORMAT_BGRX, &f);
    for (size_t i = 3; i < f.memory.size(); i += 4)
        f.memory[i] = 0; // a host may rewrite the unused byte
    rgb_picture after;
    obs_frame_to_rgb(f, before, &after);
    for (size_t i = 3; i < after.argb.size(); i += 4)
        ASSERT_EQ(after.argb[i], before.argb[i]);

    // Gray frame, brighter luma: the colour of the picture stays.
    obs_frame_from_rgb(before, VIDEO_FORMAT_Y800, &f);
    // y + 20 is computed as int, so the sum is limited to 255 before it is cast back and cannot
    // wrap to a dark value.
    for (uint8_t &y : f.memory)
        y = uint8_t(std::min(255, y + 20));
    obs_frame_to_rgb(f, before, &after);
    for (size_t i = 0; i < after.argb.size(); i += 4) {
        // Twenty steps of limited-range luma are about 23 steps of RGB, so a margin of 10 leaves
        // room for rounding. The brightest channel of the smooth picture is at most 210, so the
        // gain does not run into the limit at 255.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_GT(int(after.argb[i + ch]), int(before.argb[i + ch]) + 10);
        // red stays the strongest channel where it was
        if (before.argb[i + 2] > before.argb[i] + 40) {
            EXPECT_GT(after.argb[i + 2], after.argb[i]);
        }
    }
}

TEST(ObsFrame, VideoPicturesComeBackThroughEveryFormat)
{
    struct {
        yuv_layout layout;
        uint32_t w, h;
    } layouts[] = {{YUV_420, 64, 48},
                   {YUV_420, 63, 47},
                   {YUV_422, 64, 48},
                   {YUV_444, 64, 48},
                   {YUV_MONO, 64, 48}};
    for (auto &l : layouts) {
        // Smooth luma and chroma, as in a camera picture.
        yuv_picture before;
        yuv_picture_init(&before, l.w, l.h, l.layout);
        // Luma and chroma stay inside the RGB gamut, so RGB formats keep them.
        for (uint32_t y = 0; y < l.h; ++y)
            for (uint32_t x = 0; x < l.w; ++x)
                yuv_plane_y(before)[size_t(y) * l.w + x] = uint8_t(70 + x + y);
        // U rises from 100 to 131 and V falls from 150 to about 120, close to the neutral 128.
        // Luma reaches at most 70 + 63 + 47 = 180. The divisions by cw and ch sit inside the
        // loops, so a chroma size of zero divides nothing.
        uint32_t cw = yuv_chroma_width(before), ch = yuv_chroma_height(before);
        for (uint32_t y = 0; y < ch; ++y)
            for (uint32_t x = 0; x < cw; ++x) {
                yuv_plane_u(before)[size_t(y) * cw + x] = uint8_t(100 + x * 32 / cw);
                yuv_plane_v(before)[size_t(y) * cw + x] = uint8_t(150 - y * 32 / ch);
            }
        for (const obs_format_row &row : obs_format_table) {
            obs_frame f;
            obs_frame_from_yuv(before, row.value, &f);
            yuv_picture after;
            obs_frame_to_yuv(f, before, &after);
            ASSERT_EQ(after.layout, before.layout);
            ASSERT_EQ(after.data.size(), before.data.size());
            // Y800 is exact for all layouts, as luma passes unchanged and chroma comes from the
            // original. The packed formats hold chroma for each line, which is enough to carry
            // 4:2:0. Mono survives the YUV formats because only its luma counts, but RGB rounds
            // it.
            int worst = max_difference(after.data, before.data);
            // Formats that carry 4:2:0 exactly give 4:2:0 pictures back unchanged.
            bool exact = row.value == VIDEO_FORMAT_Y800 ||
                         (l.layout == YUV_420 &&
                          (row.value == VIDEO_FORMAT_I420 || row.value == VIDEO_FORMAT_NV12 ||
                           row.value == VIDEO_FORMAT_YUY2 || row.value == VIDEO_FORMAT_YVYU ||
                           row.value == VIDEO_FORMAT_UYVY)) ||
                         (l.layout == YUV_444 && row.value == VIDEO_FORMAT_I444) ||
                         (l.layout == YUV_MONO && row.value != VIDEO_FORMAT_RGBA &&
                          row.value != VIDEO_FORMAT_BGRA && row.value != VIDEO_FORMAT_BGRX);
            if (exact)
                EXPECT_EQ(worst, 0) << row.name << " layout " << l.layout << " " << l.w;
            else
                EXPECT_LE(worst, 12) << row.name << " layout " << l.layout << " " << l.w;
        }
    }
}

// ------------------------------------------------------------------ progress

TEST(Progress, LineShowsFramesFpsAndTimeLeft)
{
    // Half of the frames took one second, so the rate is 15 fps and the other 15 frames need one
    // more second. The bar is half full.
    std::string known = progress_line(15, 30, 1.0, 80);
    EXPECT_NE(known.find("15/30 frames"), std::string::npos) << known;
    EXPECT_NE(known.find("15.0 fps"), std::string::npos) << known;
    EXPECT_NE(known.find("0:01 left"), std::string::npos) << known;
    EXPECT_NE(known.find("[####################...................."), std::string::npos) << known;
    EXPECT_LE(known.size(), 80u);
    // A total of 0 means that the length is unknown, as with a piped stream. The line then shows
    // count and speed but no time left, since there is nothing to work it out from.
    std::string unknown = progress_line(300, 0, 10.0, 80);
    EXPECT_NE(unknown.find("300 frames"), std::string::npos) << unknown;
    EXPECT_NE(unknown.find("30.0 fps"), std::string::npos) << unknown;
    EXPECT_EQ(unknown.find("left"), std::string::npos) << unknown;
    std::string narrow = progress_line(1, 2, 1.0, 30);
    EXPECT_EQ(narrow.find('['), std::string::npos) << narrow; // no room for a bar
    // Ten frames in ten seconds is 1 fps, so the remaining 99,990 frames take 99,990 seconds: 27
    // hours, 46 minutes and 30 seconds. Hours appear only when needed; the first case shows 0:01.
    std::string hours = progress_line(10, 100000, 10.0, 80);
    EXPECT_NE(hours.find("27:46:30 left"), std::string::npos) << hours;
}
