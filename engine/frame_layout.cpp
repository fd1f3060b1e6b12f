// The plane table of libobs's video formats.
#include "frame_layout.h"

namespace
{

constexpr frame_plane_shape full8{1, 0, 0};      // one byte a pixel
constexpr frame_plane_shape half8{1, 1, 1};      // 4:2:0 chroma
constexpr frame_plane_shape half_row8{1, 1, 0};  // 4:2:2 chroma
constexpr frame_plane_shape pairs8{2, 1, 1};     // NV12 U/V pairs
constexpr frame_plane_shape packed422{4, 1, 0};  // Y U Y V groups of two pixels
constexpr frame_plane_shape packed3{3, 0, 0};    // three bytes a pixel
constexpr frame_plane_shape packed4{4, 0, 0};    // four bytes a pixel
constexpr frame_plane_shape full16{2, 0, 0};     // one 16-bit sample a pixel
constexpr frame_plane_shape half16{2, 1, 1};     // 4:2:0 chroma, 16-bit
constexpr frame_plane_shape half_row16{2, 1, 0}; // 4:2:2 chroma, 16-bit
constexpr frame_plane_shape pairs16{4, 1, 1};    // P010 U/V pairs

const frame_format_layout layouts[] = {
    {"None", 0, -1, 0, {}},
    {"I420", 3, -1, 8, {full8, half8, half8}},
    {"NV12", 2, -1, 8, {full8, pairs8}},
    {"YVYU", 1, -1, 8, {packed422}},
    {"YUY2", 1, -1, 8, {packed422}},
    {"UYVY", 1, -1, 8, {packed422}},
    {"RGBA", 1, -1, 8, {packed4}},
    {"BGRA", 1, -1, 8, {packed4}},
    {"BGRX", 1, -1, 8, {packed4}},
    {"Y800", 1, -1, 8, {full8}},
    {"I444", 3, -1, 8, {full8, full8, full8}},
    {"BGR3", 1, -1, 8, {packed3}},
    {"I422", 3, -1, 8, {full8, half_row8, half_row8}},
    {"I40A", 4, 3, 8, {full8, half8, half8, full8}},
    {"I42A", 4, 3, 8, {full8, half_row8, half_row8, full8}},
    {"YUVA", 4, 3, 8, {full8, full8, full8, full8}},
    {"AYUV", 1, -1, 8, {packed4}},
    {"I010", 3, -1, 10, {full16, half16, half16}},
    {"P010", 2, -1, 10, {full16, pairs16}},
    {"I210", 3, -1, 10, {full16, half_row16, half_row16}},
    {"I412", 3, -1, 12, {full16, full16, full16}},
    {"YA2L", 4, 3, 12, {full16, full16, full16, full16}},
};

static_assert(sizeof layouts / sizeof layouts[0] == frame_format_last + 1,
              "one row for every value of libobs's enum video_format");
static_assert(VIDEO_FORMAT_I420 == 1 && VIDEO_FORMAT_I444 == 10 && VIDEO_FORMAT_BGR3 == 11 &&
                  VIDEO_FORMAT_AYUV == 16 && VIDEO_FORMAT_I010 == 17,
              "the rows above follow libobs's numbering");

} // namespace

const frame_format_layout *frame_format_layout_of(int32_t format)
{
    if (format <= VIDEO_FORMAT_NONE || format > frame_format_last)
        return nullptr;
    return &layouts[format];
}
