// Parameter ids, ranges and the look-up tables derived from the values.
#include <cmath>

#include "beautify_internal.h"
#include "param_table.h"

namespace face_beautify
{

// The beautifier's slots are the rows of the parameter table.
static_assert(P_COUNT == param_name_count, "one slot per parameter");
static_assert(param_name_table[P_SMOOTH_MODE].whole, "the smoothing mode is a whole number");
static_assert(param_index_of_id(35) == P_APPLE_CHEEK && param_index_of_id(20) == P_NARROW_NOSE,
              "slots follow the table's id order");

int param_slot_of_id(int32_t id)
{
    return param_index_of_id(id);
}

bool param_two_way(int slot)
{
    return param_name_table[slot].min_value < 0.0f;
}

float param_effective(int slot, float value)
{
    const param_name_row &row = param_name_table[slot];
    if (std::isnan(value))
        return row.neutral;
    float v =
        value < row.min_value ? row.min_value : (value > row.max_value ? row.max_value : value);
    if (row.whole)
        v = v >= 0.5f * (row.min_value + row.max_value) ? row.max_value : row.min_value;
    return v;
}

void params_reset(beautifier *b)
{
    for (float &v : b->value)
        v = 0.0f;
    params_rebuild_tables(b);
}

static uint8_t to_byte(float v)
{
    if (v <= 0.0f)
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<uint8_t>(v + 0.5f);
}

// A curve over [0, 1] as a table over the luma samples lo..hi; samples
// beyond keep their value.
static uint8_t luma_curve(int i, int lo, int hi, float (*curve)(float, const float *),
                          const float *k)
{
    if (i <= lo || i >= hi)
        return static_cast<uint8_t>(i);
    const float span = static_cast<float>(hi - lo);
    const float x = static_cast<float>(i - lo) / span;
    return to_byte(static_cast<float>(lo) + span * curve(x, k));
}

// Whitening: a logarithmic lift that brightens mid tones most and keeps
// black and white in place. De-highlight: the shine above a knee is
// compressed towards it. k: whiten, de-highlight.
static float skin_tone_curve(float x, const float *k)
{
    const float whiten = k[0], dehighlight = k[1];
    const float beta = 1.0f + 5.0f * whiten;
    const float knee = 2.0f / 3.0f;
    if (beta > 1.0f) { // a strength too small to move beta does nothing (log(1) = 0)
        const float lifted = std::log1p((beta - 1.0f) * x) / std::log(beta);
        x += whiten * (lifted - x);
    }
    if (dehighlight > 0.0f && x > knee)
        x = knee + (x - knee) * (1.0f - 0.65f * dehighlight);
    return x;
}

// Contrast: an S curve around mid grey, up to a slope of 1.6. k: contrast.
static float contrast_curve(float x, const float *k)
{
    const float contrast = k[0];
    const float t = 2.0f * x - 1.0f;
    const float s = std::tanh(t * (1.0f + 1.5f * contrast)) / std::tanh(1.0f + 1.5f * contrast);
    return 0.5f + 0.5f * (t + contrast * (s - t));
}

void params_rebuild_tables(beautifier *b)
{
    const float whiten = b->value[P_WHITEN];
    const float dehighlight = b->value[P_DEHIGHLIGHT];
    const float contrast = b->value[P_CONTRAST];
    const float saturation = b->value[P_SATURATION];
    const float tone_k[2] = {whiten, dehighlight};
    b->tone_active = whiten > 0.0f || dehighlight > 0.0f;
    b->contrast_active = contrast > 0.0f;
    b->saturation_active = saturation > 0.0f;
    for (int i = 0; i < 256; ++i) {
        // The skin's lift spans every sample; the whole picture's contrast
        // spans the model's black to its white, so that it clips nothing.
        b->tone_lut[i] = b->tone_active ? luma_curve(i, 0, 255, skin_tone_curve, tone_k)
                                        : static_cast<uint8_t>(i);
        // The same curve for a full-range sample: from its place among the
        // model's samples and back.
        const float at = static_cast<float>(model_black) + static_cast<float>(i) / full_luma_scale;
        b->tone_lut_full[i] =
            b->tone_active
                ? to_byte(full_luma_scale * (255.0f * skin_tone_curve(at / 255.0f, tone_k) -
                                             static_cast<float>(model_black)))
                : static_cast<uint8_t>(i);
        b->contrast_lut[i] =
            b->contrast_active ? luma_curve(i, model_black, model_white, contrast_curve, &contrast)
                               : static_cast<uint8_t>(i);
        // Saturation: chroma distance from neutral scaled up to 1.8 times.
        b->saturation_lut[i] =
            to_byte(static_cast<float>(model_neutral) +
                    static_cast<float>(i - model_neutral) * (1.0f + 0.8f * saturation));
    }
}

} // namespace face_beautify
