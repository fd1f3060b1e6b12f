// The Face Beautify filter in libobs's real render pipeline: libobs with
// its OpenGL renderer under Xvfb, our two modules loaded as OBS loads them
// (the filter's first, as a flat plugin folder sorts them), test sources
// pushing frames of a face photograph in five formats, and in every format
// value libobs has, partial and full range, the canvas read back.
// Usage: filter_e2e_test <filter-folder> <engine-folder>|none <expect>
//   beautifies: the built engine folder;
//   looks: the same, the figures of every format's and range's look;
//   never-ready: an engine folder without its face model;
//   no-context: an engine folder whose driver check finds no OpenGL
//   context (no_context_checker.sh);
//   other-version: an engine module whose record is of version 2;
//   missing: no engine module at all (engine folder "none");
//   held-start-up: an engine folder whose driver check is held
//   (held_checker.sh) until the test lets it go.
// Each mode runs its own tests; an unknown mode fails.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libyuv.h>
#include <media-io/video-io.h>

#include "beautify_interface.h"
#include "image_io.h"
#include "beautify_param_names.h"
#include "glowcam_build_names.h"
#include "frame_layout.h"
#include "host_frame.h"
#include "image_io.h"
#include "filter_texts.h"
#include "locale_file.h"
#include "obs_pipeline.h"
#include "param_presets.h"
#include "param_table.h"
#include "test_platform.h"

namespace
{

const char filter_id[] = "glowcam_face_beautify";
const char *filter_folder;
std::string engine_folder;
std::string expect; // a mode of the table in main
// Filled when the suite loads the engine module, and null when the engine folder is "none". The
// lifecycle test calls through it directly, which is why that test first checks that an engine is
// expected.
const struct beautify_interface *engine_record;

// How long an engine start may take to its first served frame (the face
// networks load; slower under a sanitizer).
const double ready_timeout_seconds = 60;

struct format_case {
    int32_t format;
    const char *name;
};
const format_case formats[] = {
    {VIDEO_FORMAT_YUY2, "YUY2"}, {VIDEO_FORMAT_UYVY, "UYVY"}, {VIDEO_FORMAT_NV12, "NV12"},
    {VIDEO_FORMAT_I420, "I420"}, {VIDEO_FORMAT_BGRA, "BGRA"},
};

// The photograph's face (its landmarks' box) in a source's cell, and how
// far around it the face-local effects may reach.
struct box {
    // The upper bounds are exclusive, so the face box below is 273 - 179 = 94 pixels wide and 179
    // - 83 = 96 high.
    int x0, y0, x1, y1;
};
const box face_box = {179, 83, 273, 179};
// Widens the face box on all four sides. The area left out of the far comparison then covers x
// from 99 to 352 and y from 3 to 258, inside the source's own cell.
const int reach = 80;

// Mean absolute difference of the colour bytes inside the face box of a
// source's cell.
double face_difference(const canvas_picture &a, const canvas_picture &b, int source)
{
    // Both pictures must have the same size, because the offset worked out from `a.width` indexes
    // them both. The face box gives 94 * 96 * 3 = 27072 samples, so the division at the end has a
    // fixed, nonzero count.
    double sum = 0;
    int n = 0;
    // Source cells sit side by side on the canvas, so source 1 starts one cell width to the right
    // and the box coordinates stay relative to the cell.
    const int ox = int(canvas_source_width) * source;
    for (int y = face_box.y0; y < face_box.y1; ++y)
        for (int x = face_box.x0; x < face_box.x1; ++x)
            for (int c = 0; c < 3; ++c) {
                // Canvas rows follow each other without padding, four bytes to a pixel. `c` runs
                // from 0 to 2, which leaves the alpha byte out of the comparison.
                size_t at = (size_t(y) * a.width + size_t(ox + x)) * 4 + size_t(c);
                sum += std::abs(int(a.bgra[at]) - int(b.bgra[at]));
                ++n;
            }
    return sum / n;
}

// Away from the face in the source's cell: the largest difference of a
// colour byte and the mean one.
struct far_change {
    // The worst value decides the test, since a mean can hide a single changed byte. The mean goes
    // into the failure message, where it helps to tell one stray pixel from a change over the
    // whole background.
    int worst;
    double mean;
};
far_change far_difference(const canvas_picture &a, const canvas_picture &b, int source)
{
    int worst = 0;
    double sum = 0;
    int n = 0;
    const int ox = int(canvas_source_width) * source;
    for (int y = 0; y < int(canvas_source_height); ++y)
        for (int x = 0; x < int(canvas_source_width); ++x) {
            // Skips the face box widened by `reach`. The cell must extend beyond that area, or no
            // sample would be counted and the mean would divide by zero.
            if (x >= face_box.x0 - reach && x < face_box.x1 + reach && y >= face_box.y0 - reach &&
                y < face_box.y1 + reach)
                continue;
            for (int c = 0; c < 3; ++c) {
                size_t at = (size_t(y) * a.width + size_t(ox + x)) * 4 + size_t(c);
                const int d = std::abs(int(a.bgra[at]) - int(b.bgra[at]));
                worst = std::max(worst, d);
                sum += d;
                ++n;
            }
        }
    return {worst, sum / n};
}

double mean_difference(const packed_frame &a, const packed_frame &b)
{
    // Frames that cannot be compared count as enormously different, which keeps them from passing
    // as similar and avoids dividing by zero for empty ones.
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// The photograph as a frame of any libobs format value, laid out by the
// plane table libobs's own layout is checked against; the 10- and 12-bit
// formats, which no libyuv call here makes from RGB, hold pseudo-random
// samples.
const obs_frame &any_format_frame(int32_t format)
{
    static std::map<int32_t, obs_frame> frames;
    auto found = frames.find(format);
    if (found != frames.end())
        return found->second;
    static const rgb_picture photo = [] {
        rgb_picture p;
        std::string error;
        if (!image_read(std::string(GLOWCAM_TESTDATA) + "/astronaut.png", &p, &error))
            std::fprintf(stderr, "%s\n", error.c_str());
        return p;
    }();
    host_frame made;
    obs_frame &frame = frames[format];
    if (!host_frame_packed(&made, format, photo.width, photo.height))
        return frame;
    if (!host_frame_from_bgra(&made, photo.argb.data(), 4 * photo.width))
        host_frame_fill(&made, uint32_t(format));
    frame.format = format;
    frame.width = photo.width;
    frame.height = photo.height;
    const std::vector<uint8_t> bytes = host_frame_bytes(made);
    frame.memory = bytes;
    size_t at = 0;
    for (int p = 0; p < made.plane_count; ++p) {
        frame.planes[p] = frame.memory.data() + at;
        frame.line_sizes[p] = made.line_sizes[p];
        at += size_t(made.line_sizes[p]) * made.rows[p];
    }
    return frame;
}

// Bytes of two packed frames (pack_frame) that differ, counting only the
// samples of pixels outside the face box and its reach.
size_t far_bytes_differing(const obs_frame &frame, const packed_frame &a, const packed_frame &b)
{
    const frame_format_layout *layout = frame_format_layout_of(frame.format);
    if (!layout || a.size() != b.size())
        return SIZE_MAX;
    size_t differing = 0, at = 0;
    for (int p = 0; p < layout->plane_count; ++p) {
        const frame_plane_shape &shape = layout->planes[p];
        const uint64_t row_bytes = frame_plane_row_bytes(shape, frame.width);
        const uint64_t rows = frame_plane_rows(shape, frame.height);
        for (uint64_t r = 0; r < rows; ++r)
            for (uint64_t i = 0; i < row_bytes; ++i, ++at) {
                // The pixels this byte belongs to.
                const int group = int(i / shape.unit_bytes);
                const int x0 = group << shape.x_shift, x1 = ((group + 1) << shape.x_shift) - 1;
                const int y0 = int(r) << shape.y_shift, y1 = ((int(r) + 1) << shape.y_shift) - 1;
                const bool near = x1 >= face_box.x0 - reach && x0 < face_box.x1 + reach &&
                                  y1 >= face_box.y0 - reach && y0 < face_box.y1 + reach;
                if (!near && a[at] != b[at])
                    ++differing;
            }
    }
    return differing;
}

size_t lines_containing(const std::string &text)
{
    size_t n = 0;
    for (const std::string &line : log_lines())
        n += line.find(text) != std::string::npos;
    return n;
}

const locale_file &en_us()
{
    static const locale_file file = locale_file_read(GLOWCAM_FILTER_LOCALE "/en-US.ini");
    return file;
}

std::string en_us_text(const std::string &key)
{
    const std::string *text = locale_text(en_us(), key);
    return text ? *text : "(" + key + " missing)";
}

std::string en_us_text(filter_text which)
{
    return en_us_text(filter_text_keys[which]);
}

// The part of a text before its first placeholder.
std::string text_head(filter_text which)
{
    const std::string t = en_us_text(which);
    return t.substr(0, t.find('%'));
}

// A null preset leaves the settings empty, so the filter starts from its defaults, where the
// preset is "off". The caller owns the returned reference and must give it up through
// `remove_filter` or `obs_source_release`.
obs_source_t *make_filter(const char *preset, const char *name = "Face Beautify")
{
    obs_data_t *settings = obs_data_create();
    if (preset)
        obs_data_set_string(settings, "preset", preset);
    obs_source_t *filter = obs_source_create(filter_id, name, settings, nullptr);
    // The source keeps its own reference to the settings, so this one can go at once.
    obs_data_release(settings);
    return filter;
}

// Takes the filter off its source and checks that it was really destroyed, because a filter left
// alive would keep the engine in use for later tests. A source of -1 stands for a filter that was
// never attached, as with the keeper.
void remove_filter(int source, obs_source_t *filter)
{
    EXPECT_TRUE(pipeline_remove_filter(source, filter)) << "the filter was not destroyed";
}

// A filter on a source for as long as a scope lasts, however it ends.
struct attached_filter {
    int source;
    obs_source_t *filter;
    attached_filter(int on, obs_source_t *f) : source(on), filter(f) { pipeline_add_filter(on, f); }
    ~attached_filter() { remove(); }
    void remove()
    {
        if (filter)
            remove_filter(source, filter);
        filter = nullptr;
    }
};

// The status line at the top of a filter instance's properties ("" when
// there is none).
std::string status_line(obs_source_t *filter)
{
    obs_properties_t *props = obs_source_properties(filter);
    obs_property_t *status = obs_properties_get(props, "engine_status");
    std::string line = status ? obs_property_description(status) : "";
    obs_properties_destroy(props);
    return line;
}

// Removes the filter and gives the texts (after the log's own prefix) of the
// lines its removal wrote that name `name`.
std::vector<std::string> removal_lines_naming(attached_filter *on, const char *name)
{
    const size_t lines_before = log_lines().size();
    on->remove();
    const std::vector<std::string> lines = log_lines();
    std::vector<std::string> texts;
    for (size_t i = lines_before; i < lines.size(); ++i)
        if (lines[i].find(name) != std::string::npos)
            texts.push_back(lines[i].substr(lines[i].find("] ") + 2));
    return texts;
}

// Pushes the frame until the filter's status line contains `part`, at most
// timeout_seconds; the last line goes to *last.
bool push_until_status(int source, const obs_frame &frame, obs_source_t *filter,
                       const std::string &part, double timeout_seconds, std::string *last)
{
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(int64_t(timeout_seconds * 1000));
    do {
        if (!push_and_wait(source, frame, nullptr))
            return false;
        *last = status_line(filter);
        if (last->find(part) != std::string::npos)
            return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// A frame of the photograph's size without a face: flat grey.
const obs_frame &faceless_frame(void)
{
    static obs_frame frame = [] {
        const obs_frame &photo = photo_frame(VIDEO_FORMAT_NV12);
        obs_frame f;
        obs_frame_init(&f, VIDEO_FORMAT_NV12, photo.width, photo.height);
        std::memset(f.memory.data(), 128, f.memory.size());
        return f;
    }();
    return frame;
}

class FilterInObs : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        std::string error;
        ASSERT_TRUE(pipeline_start(&error)) << error;
        ASSERT_TRUE(pipeline_load_module(filter_folder, nullptr)) << filter_folder;
        if (engine_folder != "none") {
            ASSERT_TRUE(pipeline_load_module(engine_folder.c_str(), &engine_record))
                << engine_folder;
        }
        obs_post_load_modules();
        // Each format's canvas without any filter.
        for (const format_case &f : formats) {
            ASSERT_TRUE(push_and_wait(0, photo_frame(f.format), nullptr)) << f.name;
            plain[f.format] = canvas_after_last_frame();
        }
    }
    static void TearDownTestSuite()
    {
        if (keeper)
            obs_source_release(keeper);
        keeper = nullptr;
        pipeline_stop();
    }

    // A filter of no source that keeps the engine started from one test to
    // the next; the lifecycle test lets it go.
    static void keep_engine_started()
    {
        // Creates the keeper on the first call and does nothing while it exists, so tests can call
        // this in any order. With default settings and no source, it changes no picture.
        if (!keeper)
            keeper = make_filter(nullptr, "keeper");
    }

    static std::map<int32_t, canvas_picture> plain;
    static obs_source_t *keeper;
};

std::map<int32_t, canvas_picture> FilterInObs::plain;
obs_source_t *FilterInObs::keeper;

TEST_F(FilterInObs, RegistersFaceBeautifyWithItsLocale)
{
    EXPECT_STREQ(obs_source_get_display_name(filter_id), "Face Beautify");
    EXPECT_EQ(obs_get_source_output_flags(filter_id), uint32_t(OBS_SOURCE_ASYNC_VIDEO));
}

TEST_F(FilterInObs, PropertiesListThePresetsThenEverySliderInItsGroup)
{
    obs_properties_t *props = obs_get_source_properties(filter_id);
    ASSERT_NE(props, nullptr);
    obs_property_t *p = obs_properties_first(props);
    ASSERT_NE(p, nullptr);
    // Without a filter instance nothing is wrong yet: the preset list comes first.
    ASSERT_STREQ(obs_property_name(p), "preset");
    ASSERT_EQ(obs_property_get_type(p), OBS_PROPERTY_LIST);
    const char *presets[] = {"off", "natural", "strong", "custom"};
    ASSERT_EQ(obs_property_list_item_count(p), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_STREQ(obs_property_list_item_string(p, i), presets[i]);
    // No settings version by default: settings without one are version 1.
    {
        obs_data_t *d = obs_get_source_defaults(filter_id);
        EXPECT_FALSE(obs_data_has_default_value(d, "settings_version"));
        obs_data_release(d);
    }

    obs_data_t *defaults = obs_get_source_defaults(filter_id);
    EXPECT_STREQ(obs_data_get_default_string(defaults, "preset"), "off");
    std::set<std::string> seen;
    int last_group = -1;
    while (obs_property_next(&p)) {
        ASSERT_EQ(obs_property_get_type(p), OBS_PROPERTY_GROUP) << obs_property_name(p);
        obs_properties_t *group = obs_property_group_content(p);
        for (obs_property_t *s = obs_properties_first(group); s; obs_property_next(&s)) {
            const char *name = obs_property_name(s);
            const param_name_row *row = nullptr;
            for (const param_name_row &r : param_name_table)
                if (std::strcmp(r.name, name) == 0)
                    row = &r;
            ASSERT_NE(row, nullptr) << name;
            EXPECT_GE(int(row->group), last_group) << name << ": groups in their order";
            last_group = int(row->group);
            std::vector<const param_choice *> choices;
            for (const param_choice &c : param_choice_table)
                if (std::strcmp(c.param, name) == 0)
                    choices.push_back(&c);
            if (choices.empty()) {
                EXPECT_EQ(obs_property_get_type(s), OBS_PROPERTY_FLOAT) << name;
                EXPECT_EQ(obs_property_float_type(s), OBS_NUMBER_SLIDER) << name;
                EXPECT_DOUBLE_EQ(obs_property_float_min(s), row->min_value) << name;
                EXPECT_DOUBLE_EQ(obs_property_float_max(s), row->max_value) << name;
                EXPECT_DOUBLE_EQ(obs_property_float_step(s), row->whole ? 1.0 : 0.01) << name;
            } else {
                // A choice: a list of its named values, kept as a number.
                EXPECT_EQ(obs_property_get_type(s), OBS_PROPERTY_LIST) << name;
                EXPECT_EQ(obs_property_list_format(s), OBS_COMBO_FORMAT_FLOAT) << name;
                EXPECT_EQ(obs_property_list_type(s), OBS_COMBO_TYPE_LIST) << name;
                ASSERT_EQ(obs_property_list_item_count(s), choices.size()) << name;
                for (size_t i = 0; i < choices.size(); ++i) {
                    EXPECT_DOUBLE_EQ(obs_property_list_item_float(s, i), choices[i]->value);
                    EXPECT_EQ(obs_property_list_item_name(s, i),
                              en_us_text(param_choice_key(*choices[i])));
                }
            }
            EXPECT_DOUBLE_EQ(obs_data_get_default_double(defaults, name), row->neutral) << name;
            EXPECT_EQ(obs_property_description(s), en_us_text(param_label_key(*row))) << name;
            EXPECT_EQ(obs_property_long_description(s), en_us_text(param_description_key(*row)))
                << name;
            seen.insert(name);
        }
    }
    obs_data_release(defaults);
    EXPECT_EQ(last_group, param_group_count - 1);
    ASSERT_EQ(seen.size(), size_t(beautify_param_count));
    for (const beautify_param_expected &e : beautify_params_expected)
        EXPECT_EQ(seen.count(e.name), 1u) << e.name;

    // Choosing a preset moves the sliders; moving a slider makes it custom.
    obs_data_t *settings = obs_data_create();
    obs_data_apply(settings, nullptr);
    obs_data_t *d = obs_get_source_defaults(filter_id);
    obs_data_apply(settings, d);
    obs_data_release(d);
    obs_data_set_string(settings, "preset", "strong");
    obs_property_modified(obs_properties_get(props, "preset"), settings);
    EXPECT_NEAR(obs_data_get_double(settings, "BEAUTIFY_SMOOTH_STRENGTH"), 0.9, 1e-6);
    EXPECT_NEAR(obs_data_get_double(settings, "BEAUTIFY_SMOOTH_MODE"), 1.0, 1e-6);
    EXPECT_STREQ(obs_data_get_string(settings, "preset"), "strong");
    obs_data_set_double(settings, "BEAUTIFY_3D_EYE_ANGLE_RATIO", -0.5);
    obs_property_modified(obs_properties_get(props, "BEAUTIFY_3D_EYE_ANGLE_RATIO"), settings);
    EXPECT_STREQ(obs_data_get_string(settings, "preset"), "custom");
    EXPECT_NEAR(obs_data_get_double(settings, "BEAUTIFY_SMOOTH_STRENGTH"), 0.9, 1e-6);
    obs_data_set_string(settings, "preset", "off");
    obs_property_modified(obs_properties_get(props, "preset"), settings);
    EXPECT_EQ(obs_data_get_double(settings, "BEAUTIFY_SMOOTH_STRENGTH"), 0.0);
    EXPECT_EQ(obs_data_get_double(settings, "BEAUTIFY_3D_EYE_ANGLE_RATIO"), 0.0);
    obs_data_release(settings);
    obs_properties_destroy(props);
}

// Every preset sets every parameter: the values of its table row, every
// other one neutral, whatever the sliders held before; through the preset
// list of the properties and through settings given to a new filter.
TEST_F(FilterInObs, APresetSetsEveryParameterToItsTableValueAndTheRestToNeutral)
{
    std::vector<std::string> presets = {"off"};
    for (const param_preset &p : param_preset_table)
        presets.push_back(p.name);
    for (const std::string &preset : presets) {
        SCOPED_TRACE(preset);
        double expected[param_name_count];
        for (int i = 0; i < param_name_count; ++i) {
            expected[i] = param_name_table[i].neutral;
            if (const param_preset *p = param_preset_find(preset.c_str()))
                for (int k = 0; k < p->count; ++k)
                    if (std::strcmp(p->settings[k].name, param_name_table[i].name) == 0)
                        expected[i] = p->settings[k].value;
        }
        // Before: every value away from what the preset will give.
        auto elsewhere = [&](obs_data_t *settings) {
            for (int i = 0; i < param_name_count; ++i) {
                const param_name_row &row = param_name_table[i];
                obs_data_set_double(settings, row.name,
                                    expected[i] == row.max_value ? row.min_value : row.max_value);
            }
        };
        auto check = [&](obs_data_t *settings, const char *path) {
            for (int i = 0; i < param_name_count; ++i)
                EXPECT_NEAR(obs_data_get_double(settings, param_name_table[i].name), expected[i],
                            1e-6)
                    << path << ": " << param_name_table[i].name;
            EXPECT_EQ(obs_data_get_string(settings, "preset"), preset) << path;
        };

        obs_properties_t *props = obs_get_source_properties(filter_id);
        obs_data_t *settings = obs_data_create();
        elsewhere(settings);
        obs_data_set_string(settings, "preset", preset.c_str());
        obs_property_modified(obs_properties_get(props, "preset"), settings);
        check(settings, "preset list");
        obs_data_release(settings);
        obs_properties_destroy(props);

        settings = obs_data_create();
        elsewhere(settings);
        obs_data_set_string(settings, "preset", preset.c_str());
        obs_source_t *filter = obs_source_create(filter_id, "preset", settings, nullptr);
        obs_data_release(settings);
        settings = obs_source_get_settings(filter);
        check(settings, "new filter");
        obs_data_release(settings);
        remove_filter(-1, filter);
    }
}

// A scene saved when the smoothing method was a slider (no settings
// version) loads with the choice the beautifier made of its number.
TEST_F(FilterInObs, AnOldSceneKeepsItsSmoothingChoice)
{
    struct old_case {
        const char *settings_json;
        double mode; // after loading
    };
    const old_case cases[] = {
        {R"({"preset": "custom", "BEAUTIFY_SMOOTH_MODE": 0.0})", 0},
        {R"({"preset": "custom", "BEAUTIFY_SMOOTH_MODE": 1.0})", 1},
        {R"({"preset": "custom", "BEAUTIFY_SMOOTH_MODE": 0.4})", 0},
        {R"({"preset": "custom", "BEAUTIFY_SMOOTH_MODE": 0.5})", 1},
        {R"({"preset": "custom", "BEAUTIFY_SMOOTH_MODE": 0.7})", 1},
        {R"({"preset": "strong"})", 1},
        {R"({"preset": "custom", "BEAUTIFY_SMOOTH_STRENGTH": 0.5})", 0},
        // Settings of this version are left as they are.
        {R"({"preset": "custom", "BEAUTIFY_SMOOTH_MODE": 1.0, "settings_version": 2})", 1},
    };
    for (const old_case &c : cases) {
        SCOPED_TRACE(c.settings_json);
        const std::string saved = std::string(R"({"id": ")") + filter_id +
                                  R"(", "name": "saved", "settings": )" + c.settings_json + "}";
        obs_data_t *data = obs_data_create_from_json(saved.c_str());
        obs_source_t *filter = obs_load_source(data);
        obs_data_release(data);
        ASSERT_NE(filter, nullptr);
        obs_data_t *settings = obs_source_get_settings(filter);
        EXPECT_EQ(obs_data_get_int(settings, "settings_version"), 2);
        EXPECT_TRUE(obs_data_has_user_value(settings, "settings_version"))
            << "saved with the scene";
        const double mode = obs_data_get_double(settings, "BEAUTIFY_SMOOTH_MODE");
        EXPECT_EQ(mode, c.mode);
        // The list shows it as one of its choices.
        obs_properties_t *props = obs_source_properties(filter);
        obs_property_t *list = obs_properties_get(props, "BEAUTIFY_SMOOTH_MODE");
        ASSERT_NE(list, nullptr);
        std::string shown;
        for (size_t i = 0; i < obs_property_list_item_count(list); ++i)
            if (obs_property_list_item_float(list, i) == mode)
                shown = obs_property_list_item_name(list, i);
        EXPECT_EQ(shown, en_us_text(c.mode == 0 ? "BEAUTIFY_SMOOTH_MODE.guided"
                                                : "BEAUTIFY_SMOOTH_MODE.bilateral"));
        obs_properties_destroy(props);
        obs_data_release(settings);
        remove_filter(-1, filter);
    }
}

// The engine takes the old scene's smoothing as it takes the list's.
TEST_F(FilterInObs, AnOldSceneSmoothsAsTheListsChoice)
{
    keep_engine_started();
    const obs_frame &frame = photo_frame(VIDEO_FORMAT_I420);
    auto smoothed = [&](const char *settings_json, packed_frame *seen) {
        const std::string saved = std::string(R"({"id": ")") + filter_id +
                                  R"(", "name": "smoothing", "settings": )" + settings_json + "}";
        obs_data_t *data = obs_data_create_from_json(saved.c_str());
        attached_filter on(0, obs_load_source(data));
        obs_data_release(data);
        ASSERT_TRUE(push_until_changed(0, frame, ready_timeout_seconds, seen));
        for (int i = 0; i < 3; ++i) // the tracker settles
            ASSERT_TRUE(push_and_wait(0, frame, seen));
    };
    packed_frame old_bilateral, bilateral, guided;
    smoothed(R"({"BEAUTIFY_SMOOTH_STRENGTH": 1.0, "BEAUTIFY_SMOOTH_MODE": 0.7})", &old_bilateral);
    smoothed(R"({"BEAUTIFY_SMOOTH_STRENGTH": 1.0, "BEAUTIFY_SMOOTH_MODE": 1.0,
                 "settings_version": 2})",
             &bilateral);
    smoothed(R"({"BEAUTIFY_SMOOTH_STRENGTH": 1.0, "BEAUTIFY_SMOOTH_MODE": 0.0,
                 "settings_version": 2})",
             &guided);
    const double methods_apart = mean_difference(bilateral, guided);
    ASSERT_GT(methods_apart, 0.01);
    EXPECT_LT(mean_difference(old_bilateral, bilateral), 0.25 * methods_apart);
}

// Each strength or ratio 0.001 off neutral is an effect: the frame goes
// to the engine (the status line shows the engine's time for it).
TEST_F(FilterInObs, AValueJustOffNeutralGoesToTheEngine)
{
    keep_engine_started();
    const obs_frame &frame = photo_frame(VIDEO_FORMAT_NV12);
    const std::string served = text_head(text_status_frame_time);
    std::string line;
    {
        attached_filter natural(0, make_filter("natural"));
        ASSERT_TRUE(
            push_until_status(0, frame, natural.filter, served, ready_timeout_seconds, &line))
            << line;
    }
    // Ready now: each frame is served at once.
    const double served_timeout_seconds = 2;
    for (const param_name_row &row : param_name_table) {
        if (row.whole)
            continue; // a choice: only its whole values mean anything
        SCOPED_TRACE(row.name);
        obs_data_t *settings = obs_data_create();
        obs_data_set_double(settings, row.name, row.neutral + 0.001);
        attached_filter on(0, obs_source_create(filter_id, "near neutral", settings, nullptr));
        obs_data_release(settings);
        EXPECT_TRUE(push_until_status(0, frame, on.filter, served, served_timeout_seconds, &line))
            << line;
        EXPECT_EQ(line.find(en_us_text(text_status_no_effect)), std::string::npos) << line;
    }
}

// The status line follows the engine: faces tracked as frames with and
// without a face arrive, the engine's time, the frames passed through and
// why; its last figures go to OBS's log when the filter is removed.
TEST_F(FilterInObs, TheStatusLineFollowsTheEngine)
{
    keep_engine_started();
    attached_filter on(0, make_filter("natural", "followed"));
    obs_source_t *filter = on.filter;
    std::string line;
    const std::string no_face = filter_text_fill(en_us_text(text_status_faces).c_str(), "0");
    const std::string one_face = filter_text_fill(en_us_text(text_status_faces).c_str(), "1");
    ASSERT_TRUE(
        push_until_status(0, faceless_frame(), filter, no_face, ready_timeout_seconds, &line))
        << line;
    EXPECT_EQ(line.find(en_us_text(text_status_ready)), 0u) << line;
    EXPECT_NE(line.find(text_head(text_status_frame_time)), std::string::npos) << line;
    EXPECT_NE(line.find(filter_text_fill(en_us_text(text_status_passed).c_str(), "0")),
              std::string::npos)
        << line;
    ASSERT_TRUE(push_until_status(0, photo_frame(VIDEO_FORMAT_NV12), filter, one_face, 20, &line))
        << line;
    ASSERT_TRUE(push_until_status(0, faceless_frame(), filter, no_face, 20, &line)) << line;

    // Each filter tells the faces of its own source's frames.
    {
        attached_filter other(1, make_filter("natural", "other"));
        std::string other_line;
        ASSERT_TRUE(push_until_status(1, photo_frame(VIDEO_FORMAT_NV12), other.filter, one_face, 20,
                                      &other_line))
            << other_line;
        ASSERT_TRUE(push_until_status(0, faceless_frame(), filter, no_face, 20, &line)) << line;
        EXPECT_NE(status_line(other.filter).find(one_face), std::string::npos)
            << status_line(other.filter);
    }
    // The second source shows nothing again, as the canvases the tests
    // compare with were taken.
    obs_source_output_video(pipeline_source(1), nullptr);

    // A 10-bit frame passes through untouched, and counts.
    packed_frame seen;
    ASSERT_TRUE(push_and_wait(0, any_format_frame(VIDEO_FORMAT_I010), &seen));
    EXPECT_TRUE(seen == pack_frame(any_format_frame(VIDEO_FORMAT_I010)));
    line = status_line(filter);
    const std::string passed = filter_text_fill(
        en_us_text(text_status_passed).c_str(),
        filter_text_fill(en_us_text(text_status_passed_format).c_str(), "1", "I010"));
    EXPECT_NE(line.find(passed), std::string::npos) << line;

    on.remove();
    const std::string removed =
        filter_text_fill(en_us_text(text_log_removed).c_str(), "followed", "");
    bool logged = false;
    for (const std::string &l : log_lines())
        if (l.find(removed) != std::string::npos) {
            logged = true;
            EXPECT_NE(l.find(passed), std::string::npos) << l;
        }
    EXPECT_TRUE(logged) << removed;
}

// The tests' own locale beside en-US in the filter's folder: each of its
// texts is en-US's, marked.
const char test_locale[] = "xx-XX";

struct marked_locale {
    locale_file file;
    std::set<std::string> texts;
    std::vector<std::string> pieces; // of every text split at its placeholders, longest first
};

const marked_locale &marked(void)
{
    static const marked_locale locale = [] {
        marked_locale m;
        m.file =
            locale_file_read(std::string(filter_folder) + "/data/locale/" + test_locale + ".ini");
        for (const auto &entry : m.file.entries) {
            m.texts.insert(entry.second);
            std::string rest = entry.second;
            for (size_t at; (at = rest.find('%')) != std::string::npos; rest = rest.substr(at + 2))
                m.pieces.push_back(rest.substr(0, at));
            m.pieces.push_back(rest);
        }
        std::sort(m.pieces.begin(), m.pieces.end(),
                  [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
        return m;
    }();
    return locale;
}

std::string marked_text(filter_text which)
{
    const std::string *text = locale_text(marked().file, filter_text_keys[which]);
    return text ? *text : "(" + std::string(filter_text_keys[which]) + " missing)";
}

// What a line made of marked texts keeps once they and the given names are
// taken out: the letters of anything else, so "" when there is nothing else
// but figures and punctuation.
std::string unmarked(std::string line, const std::vector<std::string> &names = {})
{
    for (const std::string &name : names)
        for (size_t at; !name.empty() && (at = line.find(name)) != std::string::npos;)
            line.erase(at, name.size());
    for (const std::string &p : marked().pieces)
        for (size_t at; !p.empty() && (at = line.find(p)) != std::string::npos;)
            line.erase(at, p.size());
    std::string letters;
    for (char c : line)
        if (std::isalpha(static_cast<unsigned char>(c)))
            letters += c;
    return letters;
}

// Every text the properties show, the status line and the log line
// included, comes from the locale file: in the tests' own locale, each is
// one of its texts.
TEST_F(FilterInObs, EveryTextComesFromTheLocaleFile)
{
    // Without a ready engine the line holds the reason found at the start,
    // in the locale of that moment: the engine mode only (the reason has a
    // test of its own).
    ASSERT_TRUE(marked().file.read) << "the filter folder has no " << test_locale << ".ini";
    const std::set<std::string> &texts = marked().texts;

    keep_engine_started();
    attached_filter on(0, make_filter("natural", "localised"));
    obs_source_t *filter = on.filter;
    std::string line;
    ASSERT_TRUE(push_until_status(0, photo_frame(VIDEO_FORMAT_NV12), filter,
                                  en_us_text(text_status_ready), ready_timeout_seconds, &line))
        << line;

    obs_set_locale(test_locale);
    EXPECT_EQ(texts.count(obs_source_get_display_name(filter_id)), 1u);
    obs_properties_t *props = obs_source_properties(filter);
    int checked = 0;
    std::function<void(obs_properties_t *)> walk = [&](obs_properties_t *group) {
        for (obs_property_t *p = obs_properties_first(group); p; obs_property_next(&p)) {
            const char *name = obs_property_name(p);
            const std::string description = obs_property_description(p);
            if (std::strcmp(name, "engine_status") == 0) {
                EXPECT_EQ(unmarked(description), "") << description;
                EXPECT_NE(description.find("[xx]"), std::string::npos) << description;
            } else {
                EXPECT_EQ(texts.count(description), 1u) << name << ": " << description;
            }
            if (const char *long_description = obs_property_long_description(p)) {
                EXPECT_EQ(texts.count(long_description), 1u) << name << ": " << long_description;
            }
            if (obs_property_get_type(p) == OBS_PROPERTY_LIST) {
                for (size_t i = 0; i < obs_property_list_item_count(p); ++i)
                    EXPECT_EQ(texts.count(obs_property_list_item_name(p, i)), 1u)
                        << name << ": " << obs_property_list_item_name(p, i);
            }
            if (obs_property_get_type(p) == OBS_PROPERTY_GROUP)
                walk(obs_property_group_content(p));
            ++checked;
        }
    };
    walk(props);
    obs_properties_destroy(props);
    EXPECT_GT(checked, param_name_count + param_group_count);

    const std::vector<std::string> removal = removal_lines_naming(&on, "localised");
    for (const std::string &text : removal)
        EXPECT_EQ(unmarked(text), "localised") << text; // the filter's own name
    EXPECT_FALSE(removal.empty());
    obs_set_locale("en-US");
    EXPECT_STREQ(obs_source_get_display_name(filter_id), "Face Beautify");
}

TEST_F(FilterInObs, NeutralSettingsGiveTheFrameByteForByte)
{
    keep_engine_started();
    obs_source_t *filter = make_filter(nullptr);
    pipeline_add_filter(0, filter);
    // Twice through the formats: the second round long after the engine is
    // ready, when a frame handed over would come back changed (YUY2, UYVY).
    for (int round = 0; round < 2; ++round)
        for (const format_case &f : formats) {
            SCOPED_TRACE(f.name);
            packed_frame seen;
            ASSERT_TRUE(push_and_wait(0, photo_frame(f.format), &seen));
            EXPECT_TRUE(seen == pack_frame(photo_frame(f.format)));
            // The packed frame and the rendered canvas are checked separately, so a change that
            // shows up in just one of them still fails.
            canvas_picture canvas = canvas_after_last_frame();
            EXPECT_TRUE(canvas.bgra == plain[f.format].bgra);
        }
    remove_filter(0, filter);
}

TEST_F(FilterInObs, EveryFormatBeautifiesTheFaceAndLeavesTheFarBackground)
{
    keep_engine_started();
    obs_source_t *filter = make_filter("natural");
    pipeline_add_filter(0, filter);
    for (const format_case &f : formats) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(push_until_changed(0, photo_frame(f.format), ready_timeout_seconds, nullptr));
        canvas_picture canvas = canvas_after_last_frame();
        EXPECT_GT(face_difference(canvas, plain[f.format], 0), 1.0);
        // Every format keeps every far byte: converted frames come back
        // changed only where the beautifier changed them.
        const far_change far = far_difference(canvas, plain[f.format], 0);
        EXPECT_EQ(far.worst, 0) << "mean " << far.mean;
    }
    remove_filter(0, filter);
}

// Every format value libobs has, 1 to 21, through the filter with face-local
// effects. The 8-bit formats come back beautified on the face (on the
// canvas as libobs renders them) and byte for byte the same far from it
// (in the frame itself); the 10- and 12-bit ones come back untouched, and
// the log says so in one line for each source and format, however many
// frames pass.
TEST_F(FilterInObs, EveryFormatValueGoesThroughTheFilter)
{
    keep_engine_started();
    std::map<int32_t, canvas_picture> unfiltered;
    for (int32_t format = VIDEO_FORMAT_I420; format <= frame_format_last; ++format) {
        ASSERT_NE(any_format_frame(format).width, 0u) << format;
        if (frame_format_layout_of(format)->bit_depth == 8) {
            ASSERT_TRUE(push_and_wait(0, any_format_frame(format), nullptr)) << format;
            unfiltered[format] = canvas_after_last_frame();
        }
    }
    obs_source_t *filter = make_filter("natural");
    pipeline_add_filter(0, filter);
    obs_source_t *second = make_filter("natural", "second");
    pipeline_add_filter(1, second);
    for (int32_t format = VIDEO_FORMAT_I420; format <= frame_format_last; ++format) {
        const frame_format_layout *layout = frame_format_layout_of(format);
        SCOPED_TRACE(layout->name);
        const obs_frame &frame = any_format_frame(format);
        const packed_frame original = pack_frame(frame);
        if (layout->bit_depth == 8) {
            packed_frame seen;
            ASSERT_TRUE(push_until_changed(0, frame, ready_timeout_seconds, &seen));
            const canvas_picture canvas = canvas_after_last_frame();
            const double face = face_difference(canvas, unfiltered[format], 0);
            const size_t far = far_bytes_differing(frame, seen, original);
            std::printf("%s: face changed by %.2f, %zu far bytes changed\n", layout->name, face,
                        far);
            EXPECT_GT(face, 1.0);
            EXPECT_EQ(far, 0u);
            continue;
        }
        const std::string told = std::string("Face Beautify: ") + layout->name +
                                 " frames are passed through unchanged: only 8-bit formats are "
                                 "beautified";
        // Other filters before these may have told of the format already.
        const size_t told_before = lines_containing(told);
        for (int round = 0; round < 3; ++round) {
            packed_frame seen;
            ASSERT_TRUE(push_and_wait(0, frame, &seen));
            EXPECT_TRUE(seen == original) << "round " << round;
        }
        EXPECT_EQ(lines_containing(told), told_before + 1) << told;
        // The other source's filter tells its own user once too.
        for (int round = 0; round < 2; ++round)
            ASSERT_TRUE(push_and_wait(1, frame, nullptr));
        EXPECT_EQ(lines_containing(told), told_before + 2) << told;
    }
    remove_filter(0, filter);
    remove_filter(1, second);
}

TEST_F(FilterInObs, ASettingsChangeReachesTheEngine)
{
    keep_engine_started();
    obs_source_t *filter = make_filter("natural");
    pipeline_add_filter(0, filter);
    const obs_frame &frame = photo_frame(VIDEO_FORMAT_NV12);
    packed_frame natural, strong, off;
    ASSERT_TRUE(push_until_changed(0, frame, ready_timeout_seconds, &natural));

    obs_data_t *settings = obs_data_create();
    obs_data_set_string(settings, "preset", "off");
    ASSERT_TRUE(update_and_wait(filter, settings));
    ASSERT_TRUE(push_and_wait(0, frame, &off));
    EXPECT_TRUE(off == pack_frame(frame));

    obs_data_set_string(settings, "preset", "strong");
    ASSERT_TRUE(update_and_wait(filter, settings));
    ASSERT_TRUE(push_and_wait(0, frame, &strong));
    EXPECT_GT(mean_difference(strong, natural), 0.05);
    obs_data_t *now = obs_source_get_settings(filter);
    EXPECT_NEAR(obs_data_get_double(now, "BEAUTIFY_SMOOTH_STRENGTH"), 0.9, 1e-6);

    // A slider set under a preset makes it custom, and counts.
    obs_data_set_double(settings, "BEAUTIFY_SMOOTH_STRENGTH", 0.0);
    ASSERT_TRUE(update_and_wait(filter, settings));
    EXPECT_STREQ(obs_data_get_string(now, "preset"), "custom");
    packed_frame custom;
    ASSERT_TRUE(push_and_wait(0, frame, &custom));
    EXPECT_GT(mean_difference(custom, strong), 0.01);
    obs_data_release(now);
    obs_data_release(settings);
    remove_filter(0, filter);
}

TEST_F(FilterInObs, TwoSourcesKeepTheirOwnSettings)
{
    keep_engine_started();
    obs_source_t *natural = make_filter("natural", "natural");
    obs_source_t *whiter = obs_source_create(filter_id, "whiter", nullptr, nullptr);
    {
        obs_data_t *settings = obs_data_create();
        obs_data_set_double(settings, "BEAUTIFY_WHITEN_STRENGTH", 1.0);
        pipeline_update(whiter, settings);
        obs_data_release(settings);
    }
    pipeline_add_filter(0, natural);
    pipeline_add_filter(1, whiter);
    const obs_frame &frame = photo_frame(VIDEO_FORMAT_I420);
    packed_frame a_alone, b_alone;
    ASSERT_TRUE(push_until_changed(0, frame, ready_timeout_seconds, &a_alone));
    ASSERT_TRUE(push_until_changed(1, frame, ready_timeout_seconds, &b_alone));
    const double apart = mean_difference(a_alone, b_alone);
    ASSERT_GT(apart, 0.1);
    for (int round = 0; round < 3; ++round) {
        packed_frame a, b;
        ASSERT_TRUE(push_and_wait(0, frame, &a));
        ASSERT_TRUE(push_and_wait(1, frame, &b));
        EXPECT_LT(mean_difference(a, a_alone), 0.25 * apart) << "round " << round;
        EXPECT_LT(mean_difference(b, b_alone), 0.25 * apart) << "round " << round;
    }
    remove_filter(0, natural);
    remove_filter(1, whiter);
}

TEST_F(FilterInObs, RemovingTheLastFilterStopsTheEngineAndAddingOneAgainBeautifies)
{
    obs_source_t *filter = make_filter("natural");
    pipeline_add_filter(0, filter);
    const obs_frame &frame = photo_frame(VIDEO_FORMAT_NV12);
    ASSERT_TRUE(push_until_changed(0, frame, ready_timeout_seconds, nullptr));
    if (keeper)
        remove_filter(-1, keeper);
    keeper = nullptr;
    remove_filter(0, filter);

    // Stopped: the engine, which still holds the natural values, hands a
    // frame back untouched.
    obs_frame direct;
    obs_frame_init(&direct, frame.format, frame.width, frame.height);
    std::memcpy(direct.memory.data(), frame.memory.data(), frame.memory.size());
    engine_record->process_frame(direct.format, direct.planes, direct.line_sizes, direct.width,
                                 direct.height, false);
    EXPECT_TRUE(direct.memory == frame.memory) << "the engine still beautifies";

    filter = make_filter("natural");
    pipeline_add_filter(0, filter);
    EXPECT_TRUE(push_until_changed(0, frame, ready_timeout_seconds, nullptr))
        << "a filter added after the engine stopped does not beautify";
    remove_filter(0, filter);
}

// ------------------------------------------------ the same look in every format

// A picture's change, beautified minus plain, in one source's cell: signed,
// one value per colour byte.
std::vector<int> change_of(const canvas_picture &after, const canvas_picture &plain, int source)
{
    std::vector<int> d(size_t(canvas_source_width) * canvas_source_height * 3);
    const int ox = int(canvas_source_width) * source;
    for (uint32_t y = 0; y < canvas_source_height; ++y)
        for (uint32_t x = 0; x < canvas_source_width; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t at = (size_t(y) * after.width + size_t(ox) + x) * 4 + size_t(c);
                d[(size_t(y) * canvas_source_width + x) * 3 + size_t(c)] =
                    int(after.bgra[at]) - int(plain.bgra[at]);
            }
    return d;
}

bool in_face(int x, int y)
{
    return x >= face_box.x0 && x < face_box.x1 && y >= face_box.y0 && y < face_box.y1;
}
bool far_from_face(int x, int y)
{
    return !(x >= face_box.x0 - reach && x < face_box.x1 + reach && y >= face_box.y0 - reach &&
             y < face_box.y1 + reach);
}

// Mean absolute difference of two per-byte pictures in the face and far
// from it, b read (dx, dy) pixels away (pixels whose counterpart lies
// outside the cell do not count).
struct apart {
    double face, far;
};
apart mean_apart(const std::vector<int> &a, const std::vector<int> &b, int dx = 0, int dy = 0)
{
    double face = 0, far = 0;
    long nf = 0, nr = 0;
    const int w = int(canvas_source_width), h = int(canvas_source_height);
    for (int y = std::max(0, -dy); y < std::min(h, h - dy); ++y)
        for (int x = std::max(0, -dx); x < std::min(w, w - dx); ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c);
                const size_t j = (size_t(y + dy) * size_t(w) + size_t(x + dx)) * 3 + size_t(c);
                const int d = std::abs(a[i] - b[j]);
                if (in_face(x, y))
                    face += d, ++nf;
                else if (far_from_face(x, y))
                    far += d, ++nr;
            }
    return {face / double(nf), far / double(nr)};
}

// Where libobs draws a format's picture against NV12's: the shift of at
// most two pixels that brings the plain pictures closest (libobs draws
// packed 4:2:2 frames a pixel to the left).
struct shift {
    int dx, dy;
};
shift drawn_shift(const std::vector<int> &plain, const std::vector<int> &nv12_plain)
{
    shift best = {0, 0};
    double least = 1e9;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const apart a = mean_apart(plain, nv12_plain, dx, dy);
            if (a.face + a.far < least)
                least = a.face + a.far, best = {dx, dy};
        }
    return best;
}

// A plain picture's colour bytes, as a per-byte picture.
std::vector<int> colours_of(const canvas_picture &c, int source)
{
    canvas_picture black = c;
    std::fill(black.bgra.begin(), black.bgra.end(), 0);
    return change_of(c, black, source);
}

// Colour bytes of a source's cell at 0 or 255 in `after` but not in `plain`.
long clipped_bytes(const canvas_picture &after, const canvas_picture &plain, int source)
{
    long n = 0;
    const int ox = int(canvas_source_width) * source;
    for (uint32_t y = 0; y < canvas_source_height; ++y)
        for (uint32_t x = 0; x < canvas_source_width; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t at = (size_t(y) * after.width + size_t(ox) + x) * 4 + size_t(c);
                const bool end = after.bgra[at] == 0 || after.bgra[at] == 255;
                n += end && after.bgra[at] != plain.bgra[at];
            }
    return n;
}

// Settings of one look: a preset, or one effect alone at 1 (all others at
// their neutral values).
struct look_setting {
    std::string name;
    int effect; // row of the parameter table, -1 for a preset
};

std::vector<look_setting> look_settings(void)
{
    std::vector<look_setting> out = {{"natural", -1}, {"strong", -1}};
    for (int i = 0; i < param_name_count; ++i)
        if (!param_name_table[i].whole)
            out.push_back({param_name_table[i].name, i});
    return out;
}

bool apply_look(obs_source_t *filter, const look_setting &look)
{
    obs_data_t *settings = obs_data_create();
    if (look.effect < 0) {
        obs_data_set_string(settings, "preset", look.name.c_str());
    } else {
        obs_data_set_string(settings, "preset", "custom");
        for (int i = 0; i < param_name_count; ++i)
            obs_data_set_double(settings, param_name_table[i].name,
                                i == look.effect ? 1.0 : param_name_table[i].neutral);
    }
    const bool done = update_and_wait(filter, settings);
    obs_data_release(settings);
    return done;
}

const format_case look_formats[] = {
    {VIDEO_FORMAT_NV12, "NV12"}, {VIDEO_FORMAT_I420, "I420"}, {VIDEO_FORMAT_YUY2, "YUY2"},
    {VIDEO_FORMAT_UYVY, "UYVY"}, {VIDEO_FORMAT_I444, "I444"}, {VIDEO_FORMAT_I422, "I422"},
    {VIDEO_FORMAT_BGRA, "BGRA"}, {VIDEO_FORMAT_RGBA, "RGBA"}, {VIDEO_FORMAT_BGRX, "BGRX"},
};

bool edited_in_place(int32_t format)
{
    return format == VIDEO_FORMAT_I420 || format == VIDEO_FORMAT_NV12 ||
           format == VIDEO_FORMAT_BGRA || format == VIDEO_FORMAT_RGBA;
}

// The photograph in a format that obs_frame_from_rgb does not make, or in
// full range (libyuv's J conversions: BT.601, full range).
const obs_frame &look_frame(int32_t format, bool full_range)
{
    static std::map<std::pair<int32_t, bool>, obs_frame> frames;
    auto found = frames.find({format, full_range});
    if (found != frames.end())
        return found->second;
    if (format != VIDEO_FORMAT_I422 && !full_range)
        return photo_frame(format);
    static rgb_picture photo = [] {
        rgb_picture p;
        std::string error;
        image_read(std::string(GLOWCAM_TESTDATA) + "/astronaut.png", &p, &error);
        return p;
    }();
    obs_frame &f = frames[{format, full_range}];
    obs_frame_init(&f, format, photo.width, photo.height);
    const int w = int(photo.width), h = int(photo.height), ss = 4 * w;
    uint8_t **p = f.planes;
    const int l0 = int(f.line_sizes[0]), l1 = int(f.line_sizes[1]), l2 = int(f.line_sizes[2]);
    if (format == VIDEO_FORMAT_I422 && full_range)
        libyuv::ARGBToJ422(photo.argb.data(), ss, p[0], l0, p[1], l1, p[2], l2, w, h);
    else if (format == VIDEO_FORMAT_I422)
        libyuv::ARGBToI422(photo.argb.data(), ss, p[0], l0, p[1], l1, p[2], l2, w, h);
    else if (format == VIDEO_FORMAT_I420 && full_range)
        libyuv::ARGBToJ420(photo.argb.data(), ss, p[0], l0, p[1], l1, p[2], l2, w, h);
    else
        ADD_FAILURE() << "no full-range frame of format " << format;
    return f;
}

// The goal of the looks: a format's change differs from NV12's by at most
// one grey level more than its plain picture differs from NV12's.
const double look_tolerance = 1.0;

TEST_F(FilterInObs, EveryFormatChangesThePictureAsNV12Does)
{
    keep_engine_started();
    // Source 1 without a filter: each format's plain picture.
    std::map<int32_t, canvas_picture> plain1;
    for (const format_case &f : look_formats) {
        ASSERT_TRUE(push_and_wait(1, look_frame(f.format, false), nullptr)) << f.name;
        plain1[f.format] = canvas_after_last_frame();
    }
    const std::vector<int> nv12_plain = colours_of(plain1[VIDEO_FORMAT_NV12], 1);
    // Each format's own difference: its plain picture against NV12's, where
    // libobs draws it.
    std::map<int32_t, apart> own;
    std::map<int32_t, shift> drawn;
    for (const format_case &f : look_formats) {
        const std::vector<int> colours = colours_of(plain1[f.format], 1);
        drawn[f.format] = drawn_shift(colours, nv12_plain);
        own[f.format] = mean_apart(colours, nv12_plain, drawn[f.format].dx, drawn[f.format].dy);
        std::printf("look %-4s drawn at (%d, %d) against NV12; own difference face %.2f far %.2f\n",
                    f.name, drawn[f.format].dx, drawn[f.format].dy, own[f.format].face,
                    own[f.format].far);
    }

    obs_source_t *filter = make_filter("natural");
    pipeline_add_filter(1, filter);
    ASSERT_TRUE(
        push_until_changed(1, photo_frame(VIDEO_FORMAT_NV12), ready_timeout_seconds, nullptr));
    // A format at a time, every look, NV12 first: libobs's renderer does
    // not take a source's frames changing format at every frame well.
    const std::vector<look_setting> looks = look_settings();
    std::vector<std::vector<int>> nv12_change(looks.size());
    apart worst = {0, 0};
    for (const format_case &f : look_formats) {
        SCOPED_TRACE(f.name);
        const obs_frame &frame = look_frame(f.format, false);
        for (size_t l = 0; l < looks.size(); ++l) {
            const look_setting &look = looks[l];
            SCOPED_TRACE(look.name);
            ASSERT_TRUE(apply_look(filter, look));
            packed_frame seen;
            ASSERT_TRUE(push_and_wait(1, frame, &seen));
            if (seen == pack_frame(frame)) {
                // Not handed to the engine by this filter: nothing to compare.
                std::printf("look %-42s %-4s passed through unchanged\n", look.name.c_str(),
                            f.name);
                continue;
            }
            const canvas_picture canvas = canvas_after_last_frame();
            const std::vector<int> change = change_of(canvas, plain1[f.format], 1);
            // Beside the figures: the change itself far from the face, and
            // the colour bytes it drove to 0 or 255.
            const double far_change = mean_apart(change, std::vector<int>(change.size())).far;
            const long clipped = clipped_bytes(canvas, plain1[f.format], 1);
            if (f.format == VIDEO_FORMAT_NV12) {
                nv12_change[l] = change;
                std::printf("look %-42s %-4s change far %.2f, clipped %ld\n", look.name.c_str(),
                            f.name, far_change, clipped);
                continue;
            }
            ASSERT_FALSE(nv12_change[l].empty());
            const apart a =
                mean_apart(change, nv12_change[l], drawn[f.format].dx, drawn[f.format].dy);
            const std::vector<int> zero(change.size());
            const double strength = mean_apart(change, zero).face,
                         nv12_strength = mean_apart(nv12_change[l], zero).face;
            // Formats the engine edits in their own memory change the face
            // as much as NV12 does; converted ones also lose colour detail
            // where they change, which counts as change here.
            if (edited_in_place(f.format) && nv12_strength > 0.05) {
                EXPECT_NEAR(strength, nv12_strength, 0.1 * nv12_strength);
            }
            std::printf("look %-42s %-4s face %.2f (own %.2f) far %.2f (own %.2f); change far "
                        "%.2f, clipped %ld; strength %.2f (NV12 %.2f)\n",
                        look.name.c_str(), f.name, a.face, own[f.format].face, a.far,
                        own[f.format].far, far_change, clipped, strength, nv12_strength);
            EXPECT_LE(a.face, own[f.format].face + look_tolerance);
            EXPECT_LE(a.far, own[f.format].far + look_tolerance);
            worst.face = std::max(worst.face, a.face - own[f.format].face);
            worst.far = std::max(worst.far, a.far - own[f.format].far);
        }
    }
    std::printf("look: largest beyond the format's own: face %.2f far %.2f\n", worst.face,
                worst.far);
    remove_filter(1, filter);
}

// Full-range frames (what MJPEG webcams send, as I422) get the effect that
// partial-range frames get: as strong inside the face, on the same skin,
// and nothing more far from it. Held against the same format in partial
// range, so that what the format's own conversion costs does not count;
// NV12's figures beside them.
TEST_F(FilterInObs, FullRangeFramesGetTheEffectPartialRangeOnesGet)
{
    keep_engine_started();
    struct variant {
        int32_t format;
        const char *name;
        bool full_range;
        canvas_picture plain;
    };
    // NV12 beside them; each format in partial, then in full range.
    variant variants[] = {{VIDEO_FORMAT_NV12, "NV12", false, {}},
                          {VIDEO_FORMAT_I420, "I420", false, {}},
                          {VIDEO_FORMAT_I420, "I420", true, {}},
                          {VIDEO_FORMAT_I422, "I422", false, {}},
                          {VIDEO_FORMAT_I422, "I422", true, {}}};
    for (variant &v : variants) {
        ASSERT_TRUE(push_and_wait(1, look_frame(v.format, v.full_range), nullptr, v.full_range))
            << v.name;
        v.plain = canvas_after_last_frame();
    }
    obs_source_t *filter = make_filter("natural");
    pipeline_add_filter(1, filter);
    ASSERT_TRUE(
        push_until_changed(1, photo_frame(VIDEO_FORMAT_NV12), ready_timeout_seconds, nullptr));

    // What the filter did to one variant with one look. Per face-box pixel:
    // whether the change moved its colour clearly, and whether it left it.
    struct result {
        bool served = false;
        double strength = 0;
        int far_worst = 0;
        std::vector<uint8_t> moved, left;
    };
    const std::vector<look_setting> looks = look_settings();
    const size_t variant_count = std::size(variants);
    std::vector<std::vector<result>> results(variant_count, std::vector<result>(looks.size()));
    const std::vector<int> none(size_t(canvas_source_width) * canvas_source_height * 3, 0);
    // A variant at a time, every look: libobs's renderer does not take a
    // source's frames changing at every frame well.
    for (size_t v = 0; v < variant_count; ++v) {
        const obs_frame &frame = look_frame(variants[v].format, variants[v].full_range);
        for (size_t l = 0; l < looks.size(); ++l) {
            ASSERT_TRUE(apply_look(filter, looks[l]));
            packed_frame seen;
            ASSERT_TRUE(push_and_wait(1, frame, &seen, variants[v].full_range));
            result &r = results[v][l];
            r.served = seen != pack_frame(frame);
            if (!r.served)
                continue;
            const canvas_picture canvas = canvas_after_last_frame();
            const std::vector<int> change = change_of(canvas, variants[v].plain, 1);
            r.strength = mean_apart(change, none).face;
            r.far_worst = far_difference(canvas, variants[v].plain, 1).worst;
            for (int y = face_box.y0; y < face_box.y1; ++y)
                for (int x = face_box.x0; x < face_box.x1; ++x) {
                    const size_t i = (size_t(y) * canvas_source_width + size_t(x)) * 3;
                    const int moved =
                        std::abs(change[i]) + std::abs(change[i + 1]) + std::abs(change[i + 2]);
                    r.moved.push_back(moved >= 6);
                    r.left.push_back(moved == 0);
                }
        }
    }
    for (size_t l = 0; l < looks.size(); ++l) {
        const look_setting &look = looks[l];
        SCOPED_TRACE(look.name);
        const bool local =
            look.effect >= 0 && param_name_table[look.effect].group != param_group_whole_image;
        // The reshaping warps follow no mask; the tone edits follow the
        // skin's.
        const bool masked =
            look.effect < 0 || param_name_table[look.effect].group == param_group_skin;
        for (size_t v = 2; v < variant_count; v += 2) {
            SCOPED_TRACE(variants[v].name);
            const result &partial = results[v - 1][l], &full = results[v][l];
            if (!partial.served || !full.served) {
                std::printf("range %-42s %-4s passed through unchanged\n", look.name.c_str(),
                            variants[v].name);
                continue;
            }
            // Skin: the face pixels the partial-range change moves clearly;
            // left out when the full-range change leaves them.
            long skin = 0, left_out = 0;
            for (size_t i = 0; i < partial.moved.size(); ++i)
                if (partial.moved[i]) {
                    ++skin;
                    left_out += full.left[i];
                }
            std::printf("range %-42s %-4s strength full %.2f partial %.2f (NV12 %.2f), "
                        "skin left out %ld of %ld, far worst %d\n",
                        look.name.c_str(), variants[v].name, full.strength, partial.strength,
                        results[0][l].strength, left_out, skin, full.far_worst);
            // The mapping into partial range and back keeps every sample
            // that the face-local effects leave alone.
            if (local) {
                EXPECT_EQ(full.far_worst, 0);
            }
            if (partial.strength < 0.05)
                continue; // an effect that barely reaches the face box
            EXPECT_NEAR(full.strength, partial.strength, 0.1 * partial.strength);
            // A pixel or two at the rim of a small edit may round to no
            // change in one range and to some in the other.
            if (masked) {
                EXPECT_LE(left_out, std::max<long>(2, skin / 100));
            }
        }
    }
    remove_filter(1, filter);
}

// ------------------------------------------------ engine start-up held

// The FIFOs through which held_checker.sh tells that a check has begun and
// waits to be let go; the folder comes to the checker in its environment.
class held_checker
{
  public:
    static void prepare()
    {
        folder = test_make_unique_folder("/tmp/glowcam-held-");
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(test_named_pipe_create(folder + "/started"));
        ASSERT_TRUE(test_named_pipe_create(folder + "/release"));
        test_set_environment("GLOWCAM_HELD_CHECKER", folder.c_str());
    }
    // Returns once a check has begun (it blocks until then).
    static void wait_started() { test_named_pipe_read_to_end(folder + "/started"); }
    // Lets the checks that wait go on.
    static void release(const char *word)
    {
        const std::string line = std::string(word) + "\n";
        const long written = test_named_pipe_write(folder + "/release", line);
        if (written < 0)
            return;
        EXPECT_EQ(written, long(line.size()));
    }
    // From now on every check is let go as soon as it has begun.
    void let_every_check_go()
    {
        answering = std::thread([this] {
            for (;;) {
                release("go");
                wait_started();
                if (ending.load())
                    return;
            }
        });
    }
    ~held_checker()
    {
        if (!answering.joinable())
            return;
        ending = true;
        // Stands in for a check that begins, so that the answer loop ends.
        test_named_pipe_write(folder + "/started", "");
        answering.join();
    }

    // Takes the FIFOs and their folder away again.
    static void clean_up()
    {
        if (folder.empty())
            return;
        std::remove((folder + "/started").c_str());
        std::remove((folder + "/release").c_str());
        std::remove(folder.c_str());
    }

    static std::string folder;

  private:
    std::thread answering;
    std::atomic<bool> ending{false};
};

std::string held_checker::folder;

// Every callback libobs makes on its UI and graphics threads returns while
// the engine's start-up waits in its driver check, while the filter's own
// diagnosis waits in the same check, and while a stopped worker that never
// got past its start-up is to be replaced; the fresh worker is ready once
// the held one has ended.
TEST_F(FilterInObs, NoCallbackWaitsWhileTheEngineStartUpIsHeld)
{
    held_checker checker;
    obs_source_t *first = make_filter("natural", "first");
    held_checker::wait_started(); // the engine's start-up, held in its check
    obs_data_t *settings = obs_data_create();
    obs_data_set_string(settings, "preset", "strong");
    ASSERT_TRUE(update_and_wait(first, settings));
    obs_properties_t *props = obs_source_properties(first);
    ASSERT_NE(props, nullptr);
    obs_properties_destroy(props);
    pipeline_add_filter(0, first);
    const obs_frame &frame = photo_frame(VIDEO_FORMAT_NV12);
    packed_frame seen;
    ASSERT_TRUE(push_and_wait(0, frame, &seen));
    EXPECT_TRUE(seen == pack_frame(frame)) << "a frame changed while the engine was not ready";
    remove_filter(0, first); // the last filter: stops the held engine

    // A start after that stop, with the stopped worker still in its check.
    obs_source_t *second = make_filter("natural", "second");
    ASSERT_TRUE(update_and_wait(second, settings));
    pipeline_add_filter(0, second);
    ASSERT_TRUE(push_and_wait(0, frame, &seen));
    EXPECT_TRUE(seen == pack_frame(frame));
    // The filter's diagnosis of the second start runs the check too.
    held_checker::wait_started();
    props = obs_source_properties(second);
    ASSERT_NE(props, nullptr);
    obs_properties_destroy(props);
    remove_filter(0, second);

    obs_source_t *third = make_filter("natural", "third");
    pipeline_add_filter(0, third);
    obs_frame direct;
    obs_frame_init(&direct, frame.format, frame.width, frame.height);
    EXPECT_EQ(engine_record->process_frame(direct.format, direct.planes, direct.line_sizes,
                                           direct.width, direct.height, false),
              -1)
        << "the held engine served";
    checker.let_every_check_go();
    // The held worker ends, and the fresh one starts up and becomes ready.
    std::string message;
    EXPECT_TRUE(
        host_wait_until_ready(engine_record->process_frame, ready_timeout_seconds, &message))
        << message;
    ASSERT_TRUE(push_and_wait(0, frame, &seen));
    remove_filter(0, third);
    obs_data_release(settings);
}

// ------------------------------------------------ engine missing or not ready

TEST_F(FilterInObs, WithoutAUsableEngineFramesPassThroughAndTheUserIsTold)
{
    const std::string reason =
        expect == "missing"         ? "the engine module obs-glowcam is not loaded"
        : expect == "other-version" ? "offers engine version 2, this filter needs version 1"
        : expect == "no-context"    ? "no OpenGL context on this display (opengl_check: no OpenGL "
                                      "context)"
                                    : "no face model M_SenseME_Face_Video_5.3.3.model";
    obs_source_t *filter = make_filter("natural");
    pipeline_add_filter(0, filter);
    obs_source_t *second = make_filter("strong", "second");
    pipeline_add_filter(1, second);
    // Frames pass through untouched, before and after the warning.
    for (const format_case &f : formats) {
        packed_frame seen;
        ASSERT_TRUE(push_and_wait(0, photo_frame(f.format), &seen)) << f.name;
        EXPECT_TRUE(seen == pack_frame(photo_frame(f.format))) << f.name;
    }
    ASSERT_TRUE(wait_for_warning(reason, 30)) << reason;
    packed_frame seen;
    ASSERT_TRUE(push_and_wait(0, photo_frame(VIDEO_FORMAT_NV12), &seen));
    EXPECT_TRUE(seen == pack_frame(photo_frame(VIDEO_FORMAT_NV12)));
    int told = 0;
    for (const std::string &w : warnings())
        told += w.find("obs-glowcam-filter") != std::string::npos;
    EXPECT_EQ(told, 1) << "one warning for every filter";

    obs_properties_t *props = obs_source_properties(filter);
    obs_property_t *status = obs_properties_get(props, "engine_status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(obs_property_get_type(status), OBS_PROPERTY_TEXT);
    const std::string line = obs_property_description(status);
    EXPECT_NE(line.find(reason), std::string::npos) << line;
    EXPECT_EQ(obs_property_text_info_type(status), OBS_TEXT_INFO_WARNING);
    // The frames so far, each passed through because the engine was not ready.
    EXPECT_NE(line.find(filter_text_fill(en_us_text(text_status_passed_not_ready).c_str(),
                                         std::to_string(std::size(formats) + 1))),
              std::string::npos)
        << line;
    obs_properties_destroy(props);
    remove_filter(0, filter);
    remove_filter(1, second);
}

// Why there is no engine to use, in the status line, the warning in OBS's
// log and the line at removal, comes from the locale file too: the locale
// of the moment the filter finds it out.
TEST_F(FilterInObs, TheReasonWhyNotReadyComesFromTheLocaleFile)
{
    ASSERT_TRUE(marked().file.read) << "the filter folder has no " << test_locale << ".ini";
    const std::string module = GLOWCAM_MODULE_NAME;
    std::vector<std::string> names; // in the reason, as the filter found them
    std::string reason;
    if (expect == "never-ready") {
        obs_module_t *engine = obs_get_module(GLOWCAM_MODULE_NAME);
        ASSERT_NE(engine, nullptr);
        names = {GLOWCAM_MODEL_NAME, obs_get_module_data_path(engine)};
        reason = filter_text_fill(marked_text(text_reason_no_model).c_str(), names[0], names[1]);
    } else if (expect == "no-context") {
        names = {"opengl_check: no OpenGL context"}; // the checker's own line
        reason = filter_text_fill(marked_text(text_reason_no_context_said).c_str(), names[0]);
    } else if (expect == "missing") {
        names = {module};
        reason = filter_text_fill(marked_text(text_reason_not_loaded).c_str(), module);
    } else {
        names = {module};
        reason = filter_text_fill(marked_text(text_reason_other_version).c_str(), module, "2",
                                  std::to_string(BEAUTIFY_INTERFACE_VERSION));
    }
    // The engine found out afresh: no filter of an earlier test keeps it.
    if (keeper)
        remove_filter(-1, keeper);
    keeper = nullptr;
    obs_set_locale(test_locale);
    attached_filter on(0, make_filter("natural", "localised"));
    // An engine that is there but not ready passes a 10-bit frame for its
    // format, the rest because it is not ready: the line joins both reasons.
    const bool engine_there = expect == "never-ready" || expect == "no-context";
    ASSERT_TRUE(push_and_wait(0, any_format_frame(VIDEO_FORMAT_I010), nullptr));
    names.push_back("I010");
    std::string line;
    EXPECT_TRUE(push_until_status(0, photo_frame(VIDEO_FORMAT_NV12), on.filter, reason, 30, &line))
        << reason << "\nnot in: " << line;
    EXPECT_EQ(unmarked(line, names), "") << line;
    if (engine_there) {
        const std::string both_reasons =
            filter_text_fill(marked_text(text_status_passed_format).c_str(), "1", "I010") +
            marked_text(text_status_list_separator);
        EXPECT_NE(line.find(both_reasons), std::string::npos) << line;
    }
    if (engine_there) {
        // A start that does not become ready is told anew; a missing
        // engine only once, in the first test.
        const std::vector<std::string> told = warnings();
        ASSERT_FALSE(told.empty());
        const std::string text = told.back().substr(told.back().find("] ") + 2);
        EXPECT_NE(text.find(reason), std::string::npos) << text;
        EXPECT_EQ(unmarked(text, names), "") << text;
    }
    const std::vector<std::string> removal = removal_lines_naming(&on, "localised");
    for (const std::string &text : removal) {
        EXPECT_NE(text.find(reason), std::string::npos) << text;
        EXPECT_EQ(unmarked(text, names), "localised") << text;
    }
    EXPECT_FALSE(removal.empty());
    obs_set_locale("en-US");
}

// The tests each mode runs.
struct mode_row {
    const char *expect;
    const char *tests;
};
// What every mode runs, with the engine or without one.
#define GLOWCAM_EVERY_MODE                                                                         \
    "FilterInObs.RegistersFaceBeautifyWithItsLocale:"                                              \
    "FilterInObs.PropertiesListThePresetsThenEverySliderInItsGroup:"                               \
    "FilterInObs.APresetSetsEveryParameterToItsTableValueAndTheRestToNeutral:"                     \
    "FilterInObs.AnOldSceneKeepsItsSmoothingChoice:"                                               \
    "FilterInObs.NeutralSettingsGiveTheFrameByteForByte"
// What every mode without a usable engine runs.
#define GLOWCAM_NO_ENGINE_MODE                                                                     \
    GLOWCAM_EVERY_MODE ":FilterInObs.WithoutAUsableEngineFramesPassThroughAndTheUserIsTold:"       \
                       "FilterInObs.TheReasonWhyNotReadyComesFromTheLocaleFile"
const mode_row modes[] = {
    {"beautifies",
     "FilterInObs.*-FilterInObs.WithoutAUsableEngineFramesPassThroughAndTheUserIsTold:"
     "FilterInObs.TheReasonWhyNotReadyComesFromTheLocaleFile:"
     "FilterInObs.NoCallbackWaitsWhileTheEngineStartUpIsHeld:"
     "FilterInObs.EveryFormatChangesThePictureAsNV12Does:"
     "FilterInObs.FullRangeFramesGetTheEffectPartialRangeOnesGet"},
    {"looks", "FilterInObs.EveryFormatChangesThePictureAsNV12Does:"
              "FilterInObs.FullRangeFramesGetTheEffectPartialRangeOnesGet"},
    {"never-ready", GLOWCAM_NO_ENGINE_MODE},
    {"no-context", GLOWCAM_NO_ENGINE_MODE},
    {"other-version", GLOWCAM_NO_ENGINE_MODE},
    {"missing", GLOWCAM_NO_ENGINE_MODE},
    {"held-start-up", "FilterInObs.NoCallbackWaitsWhileTheEngineStartUpIsHeld"},
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const mode_row *mode = nullptr;
    for (const mode_row &m : modes)
        if (argc == 4 && expect.assign(argv[3]) == m.expect)
            mode = &m;
    if (!mode) {
        std::fprintf(stderr, "usage: %s <filter-folder> <engine-folder>|none <expect>\n", argv[0]);
        std::fprintf(stderr, "<expect> is one of:");
        for (const mode_row &m : modes)
            std::fprintf(stderr, " %s", m.expect);
        std::fprintf(stderr, "\n");
        return 2;
    }
    filter_folder = argv[1];
    engine_folder = argv[2];
    // Exactly the mode's tests, unless a filter was asked for by hand.
    if (::testing::GTEST_FLAG(filter) == "*")
        ::testing::GTEST_FLAG(filter) = mode->tests;
    if (expect == "held-start-up") {
        held_checker::prepare();
        if (::testing::Test::HasFatalFailure())
            return 1;
    }
    const int result = RUN_ALL_TESTS();
    held_checker::clean_up();
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "mode %s ran no test\n", mode->expect);
        return 1;
    }
    return result;
}
