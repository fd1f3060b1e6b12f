// The beautifier's state record and the steps that work on it. One record per
// beautifier handle; every step is a free function over it.
#ifndef GLOWCAM_BEAUTIFY_INTERNAL_H
#define GLOWCAM_BEAUTIFY_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "glowcam_face_record.h"
#include "system_block.h"

// The per-pixel passes, built twice where the compiler can: for the
// processor's wide vector unit and for the baseline, chosen at load time.
// GCC only (clang does not combine the clones with inlining everything they
// call), and not under the sanitizers: under ThreadSanitizer the choice runs
// while the library is being relocated, before the sanitizer's runtime is
// up; under AddressSanitizer the two clones, each with everything inlined,
// took minutes to compile, and their loops are the compiler's own, so the
// memory checks do not depend on which of the two runs.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__) &&         \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define GLOWCAM_BEAUTIFY_HOT __attribute__((target_clones("avx2", "default"), flatten))
#else
#define GLOWCAM_BEAUTIFY_HOT
#endif

namespace face_beautify
{

// The one colour model every effect is defined in: BT.601 YCbCr in studio
// range, luma from black at 16 to white at 235 and chroma neutral at 128,
// as libobs's YUV frames carry it and libyuv converts it. The samples of a
// YUV image are the model's own; colour images are converted with libyuv's
// integer weights, and an edit's changes of Y, U and V go back onto the
// colour channels through the inverse, so that a picture gets the same
// edit whatever its layout.
constexpr int model_black = 16, model_white = 235, model_neutral = 128;

inline int model_luma(int r, int g, int b)
{
    return (66 * r + 129 * g + 25 * b + 0x1080) >> 8;
}
inline int model_u(int r, int g, int b)
{
    return (112 * b - 74 * g - 38 * r + 0x8080) >> 8;
}
inline int model_v(int r, int g, int b)
{
    return (112 * r - 94 * g - 18 * b + 0x8080) >> 8;
}

// From the model's luma and chroma steps to full range's (0 black, 255
// white; chroma 128 +- 127.5), in which colour regions are edited so that
// their luma keeps every step of its colour channels.
constexpr float full_luma_scale = 255.0f / static_cast<float>(model_white - model_black);
constexpr float full_chroma_scale = 255.0f / 224.0f;

inline int model_clamp_byte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// A 32-bit pixel (red at bit RS, green at 8, blue at BS) with the change
// ry of its luma in 1/256 of the colour channels' steps and the changes
// du, dv of its U and V.
template <int RS, int BS> inline uint32_t model_add_to_word(uint32_t p, int ry, int du, int dv)
{
    ry += 128;
    const int R = model_clamp_byte(static_cast<int>((p >> RS) & 255) + ((ry + 409 * dv) >> 8));
    const int G =
        model_clamp_byte(static_cast<int>((p >> 8) & 255) + ((ry - 100 * du - 208 * dv) >> 8));
    const int B = model_clamp_byte(static_cast<int>((p >> BS) & 255) + ((ry + 516 * du) >> 8));
    const uint32_t keep = ~((255u << RS) | (255u << 8) | (255u << BS));
    return (p & keep) | static_cast<uint32_t>(R) << RS | static_cast<uint32_t>(G) << 8 |
           static_cast<uint32_t>(B) << BS;
}

// The pixel with the changes dy, du, dv of its Y, U and V; no change gives
// the same word.
template <int RS, int BS> inline uint32_t model_changed_word(uint32_t p, int dy, int du, int dv)
{
    return model_add_to_word<RS, BS>(p, 298 * dy, du, dv);
}

// The pixel with its luma made `y` exactly, measured from the pixel's own
// colour rather than from its rounded Y sample, so that an edit that
// flattens luma leaves no rounding grain behind; and with the changes du,
// dv of its U and V.
template <int RS, int BS> inline uint32_t model_luma_set_word(uint32_t p, int y, int du, int dv)
{
    const int R = (p >> RS) & 255, G = (p >> 8) & 255, B = (p >> BS) & 255;
    return model_add_to_word<RS, BS>(p, 298 * (y - model_black) - (77 * R + 150 * G + 29 * B), du,
                                     dv);
}

// One slot per parameter id, in id order (ids 1..12, then 20..35).
enum param_slot {
    P_REDDEN,
    P_SMOOTH_MODE,
    P_SMOOTH,
    P_WHITEN,
    P_ENLARGE_EYE,
    P_SHRINK_FACE,
    P_SHRINK_JAW,
    P_CONTRAST,
    P_SATURATION,
    P_DEHIGHLIGHT,
    P_NARROW_FACE,
    P_ROUND_EYE,
    P_NARROW_NOSE,
    P_NOSE_LENGTH,
    P_CHIN_LENGTH,
    P_MOUTH_SIZE,
    P_PHILTRUM,
    P_HAIRLINE,
    P_THIN_FACE,
    P_EYE_DISTANCE,
    P_EYE_ANGLE,
    P_OPEN_CANTHUS,
    P_RHINOPLASTY,
    P_BRIGHT_EYE,
    P_DARK_CIRCLES,
    P_NASOLABIAL,
    P_WHITE_TEETH,
    P_APPLE_CHEEK,
    P_COUNT
};

// Parameter id -> slot, or -1 for an id the beautifier does not know.
int param_slot_of_id(int32_t id);
// The value a parameter really takes: NaN -> 0, then clamped to its range
// (-1..1 for the two-way ratios, 0..1 for everything else; the smoothing
// mode is rounded to 0 or 1).
float param_effective(int slot, float value);
bool param_two_way(int slot);

// A plane of 8-bit samples: `channels` interleaved samples per pixel.
struct plane {
    uint8_t *data;
    int stride;
    int width, height;
    int channels;
};

// Pixel rectangle [x0, x1) x [y0, y1).
struct rect {
    int x0, y0, x1, y1;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Columns [lo, hi) of one region row; empty when hi <= lo.
struct span {
    int lo, hi;
};

struct vec2 {
    float x, y;
};

// The face's own frame, worked out from its landmarks: everything geometric
// follows from it, so frames stored upside-down need no special case.
struct face_frame {
    vec2 p[GC_LANDMARK_COUNT];
    vec2 ux, uy; // image direction from the person's right eye to the left, and chin -> brows
    vec2 eye[2]; // eye centres, [0] person's right
    float eye_width[2]; // corner to corner
    float face_width;   // jaw end to jaw end
    float face_height;  // chin to the line between the eyes
    vec2 forehead[5];   // arc above the brows, person's right to left
    vec2 skin_top[5];   // the skin masks' upper edge: the forehead below the hairline, likewise
};

bool face_frame_from_record(const gc_face &face, face_frame *out);

// One local warp: the content near `centre` moves. Backward mapping: the
// output at p is read from p + displacement(p).
enum warp_kind { WARP_SCALE, WARP_SCALE_ALONG, WARP_MOVE, WARP_ROTATE };
struct warp_op {
    warp_kind kind;
    vec2 centre;
    float radius;
    float amount; // scale: magnification - 1 at the centre; rotate: radians
    vec2 dir;     // move: displacement of the content; scale along: the axis
};

// A feathered ellipse where a local tone edit acts.
enum tone_kind { TONE_LIFT, TONE_FILL, TONE_TEETH, TONE_BLUSH };
struct tone_op {
    tone_kind kind;
    vec2 centre;
    vec2 axis;  // unit vector of the first semi-axis
    float a, b; // semi-axes
    float amount;
};

// A scratch array that only grows; its contents are not kept across growth.
// Frame-sized, so from the system (system_block.h): each start of the
// engine makes its beautifier on a fresh thread.
template <class T> struct buffer {
    static_assert(std::is_trivially_default_constructible<T>::value &&
                      std::is_trivially_destructible<T>::value,
                  "a buffer holds plain values");
    T *p = nullptr;
    size_t n = 0;
    buffer() = default;
    buffer(const buffer &) = delete;
    buffer &operator=(const buffer &) = delete;
    ~buffer() { system_block_free(p, n * sizeof(T)); }
    T *data() const { return p; }
    size_t size() const { return n; }
    T &operator[](size_t i) const { return p[i]; }
    void grow(size_t want)
    {
        if (want > n) {
            system_block_free(p, n * sizeof(T));
            n = 0;
            p = static_cast<T *>(system_block_alloc(want * sizeof(T)));
            if (!p)
                throw std::bad_alloc();
            n = want;
        }
    }
};

constexpr int max_warps = 96;
constexpr int max_tones = 16;

struct beautifier {
    float value[P_COUNT]; // effective values

    // Derived tables, rebuilt when a value changes.
    uint8_t tone_lut[256];       // whitening and de-highlight on skin luma
    uint8_t tone_lut_full[256];  // the same on full-range luma
    uint8_t contrast_lut[256];   // whole image, on luma
    uint8_t saturation_lut[256]; // whole image, on chroma
    bool tone_active, contrast_active, saturation_active;

    // Working buffers, sized for the frame area on the first frame that
    // needs them and reused afterwards; a larger frame grows them once.
    buffer<uint8_t> roi_y, roi_u, roi_v;    // region copies (planar, chroma at its own size)
    buffer<uint8_t> orig_y, orig_u, orig_v; // colour formats: the unchanged region in YUV;
                                            // orig_u also holds NV12 chroma pairs
    buffer<uint8_t> roi_rgba;               // colour formats: the warp's samples
    buffer<float> smooth_a, smooth_b;       // bilateral passes (full resolution)
    buffer<float> low_i, low_ii, low_a, low_b, low_mask, low_tmp; // coarse grid
    buffer<float> row_a, row_b, row_m, row_acc;
    buffer<float> full_a, full_b, full_m, full_t; // a grid row expanded to pixels
    buffer<float> grid_dx, grid_dy;
    int grid_cell; // of the grid last built
    buffer<uint8_t> grid_live;
    buffer<float> warp_lx, warp_ly;   // a row's displacement at the grid columns
    buffer<int32_t> warp_sx, warp_sy; // a row's source positions, 16.16 (sx: also the
                                      // column sums of the skin pass)
    buffer<span> touched;             // colour formats: the tone edits' reach, a span a row
    warp_op warps[max_warps];
    tone_op tones[max_tones];
};

void params_reset(beautifier *b);
void params_rebuild_tables(beautifier *b);
bool reserve_buffers(beautifier *b, int width, int height, int32_t format);

// Whole-image contrast and saturation.
void adjust_whole_yuv(const beautifier *b, plane y, plane u, plane v);
void adjust_whole_rgba(const beautifier *b, plane px, int r_index, int b_index);

// The warps and tone edits of one face, built once a frame.
struct face_ops {
    int warps; // count in beautifier::warps
    int tones; // count in beautifier::tones
};

// Builds the face's warps and tone edits into b->warps and b->tones and
// returns the region of the image they can reach (even-aligned, clipped).
rect face_region(beautifier *b, const face_frame &f, int width, int height, face_ops *ops);
bool face_has_local_effects(const beautifier *b);
bool face_has_warps(const beautifier *b);

// Tone edits on planar region copies. y: region luma (w x h, stride w);
// u, v: chroma at region size / sub (null for gray).
struct region_planes {
    uint8_t *y;
    uint8_t *u, *v;
    int w, h;
    int cw, ch;
    int sub;    // chroma subsampling: 1 or 2
    int x0, y0; // region origin in the image
    // One per luma row, or null: the pixels whose luma or chroma the edits
    // may have changed (a pixel outside keeps its samples).
    span *touched;
    bool full_range; // the samples are full range, not the model's own
};
// Returns false when it changed nothing.
// ntones: the face's tone edits in b->tones, as face_region built them.
bool skin_tone_region(beautifier *b, const face_frame &f, region_planes rp, int ntones);
// Whether skin_tone_region has anything to do for a face with `ntones`
// local tone edits.
bool skin_has_tone_edits(const beautifier *b, int ntones);

// A colour region in YUV 4:2:0 (BT.601, full range) for the tone edits, and
// its unchanged copy: luma w x h, chroma cw x ch, tight rows.
struct region_yuv {
    uint8_t *y, *u, *v;
    uint8_t *y0, *u0, *v0;
    int w, h;
    int cw, ch;
};
// From a region of four-byte pixels, rows `stride` bytes apart (red at
// byte ri, green at 1, blue at bi): luma per pixel, chroma per 2 x 2 block;
// fills both copies.
void rgba_to_yuv420(const uint8_t *px, int stride, int ri, int bi, const region_yuv &yuv);
// The changes made to Y, U and V back onto the pixels' colour channels,
// over each row's touched span (the whole pairs it meets); pixels without
// a change keep their bytes.
void yuv420_changes_to_rgba(const region_yuv &yuv, const span *touched, int ri, int bi, uint8_t *px,
                            int stride);

int build_warps(const beautifier *b, const face_frame &f, warp_op *ops);
int build_tones(const beautifier *b, const face_frame &f, tone_op *ops);

// Displacement grid over the region; returns false when nothing moves.
bool warp_grid_build(beautifier *b, const warp_op *ops, int count, rect r);
// Displacement grid cells: 4 pixels, 8 for large regions (whose warps are
// as large).
constexpr int warp_cell_small = 4, warp_cell_large = 8;
constexpr int warp_cell_large_from = 512; // region width
// A region copy and where it goes back: `channels` interleaved samples a
// pixel, tight rows of `width` pixels, into the plane at the region's
// origin, `dst_step` bytes from one pixel to the next.
struct region_write {
    const uint8_t *src;
    int channels;
    int width, height;
    uint8_t *dst;
    int dst_stride;
    int dst_step;
    int sub; // 1: full-resolution plane; 2: half-resolution chroma
    // warp_region, when not null: the source is the plane itself (rows
    // `src_stride` bytes apart): the samples go to scratch (tight rows)
    // and into the plane once every row is sampled.
    uint8_t *scratch;
    int src_stride;
};
// The copy's pixels back into the plane as they are.
void write_region(const region_write &w);
// The copy's pixels resampled through the displacement grid into the plane,
// where the grid moves anything.
void warp_region(const beautifier *b, rect r, const region_write &w);

// One row of bilinear samples from a one-channel image with rows of `width`
// bytes: out[i] at the 16.16 position (sx[i], sy[i]), every position with its
// right and lower neighbour inside the image and the image readable for 3
// bytes past its end (4 pixels for the four-channel one). Only where the
// processor has the wide unit.
bool bilinear_gray_wide_available();
void bilinear_gray_wide(const uint8_t *src, int width, const int32_t *sx, const int32_t *sy, int n,
                        uint8_t *out);
// The same for two-channel pixels (interleaved chroma pairs), written two
// bytes apart.
void bilinear_pairs_wide(const uint8_t *src, int width, const int32_t *sx, const int32_t *sy, int n,
                         uint8_t *out);
// The same for four-channel pixels (rows `stride` bytes apart), out_step
// bytes from one output pixel to the next.
void bilinear_rgba_wide(const uint8_t *src, int stride, const int32_t *sx, const int32_t *sy, int n,
                        uint8_t *out, int out_step);

// Bytes the region copies keep readable after their last pixel.
constexpr size_t copy_slack = 32;

// The current-context query behind creation.
bool gl_context_is_current();

} // namespace face_beautify

#endif
