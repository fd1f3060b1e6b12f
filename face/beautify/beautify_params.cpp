// Parameter ids, ranges and the look-up tables derived from the values.
#include <cmath>

#include "beautify_internal.h"
#include "param_table.h"

namespace gcb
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

void params_rebuild_tables(beautifier *b)
{
    const float whiten = b->value[P_WHITEN];
    const float dehighlight = b->value[P_DEHIGHLIGHT];
    const float contrast = b->value[P_CONTRAST];
    const float saturation = b->value[P_SATURATION];

    // Whitening: a logarithmic lift that brightens mid tones most and keeps
    // black and white in place. De-highlight: the shine above a knee is
    // compressed towards it.
    const float beta = 1.0f + 5.0f * whiten;
    const float knee = 170.0f;
    for (int i = 0; i < 256; ++i) {
        float x = static_cast<float>(i);
        if (beta > 1.0f) { // a strength too small to move beta does nothing (log(1) = 0)
            float lifted = 255.0f * std::log1p((beta - 1.0f) * x / 255.0f) / std::log(beta);
            x += whiten * (lifted - x);
        }
        if (dehighlight > 0.0f && x > knee)
            x = knee + (x - knee) * (1.0f - 0.65f * dehighlight);
        b->tone_lut[i] = to_byte(x);

        // Contrast: an S curve around mid grey, up to a slope of 1.6.
        float c = static_cast<float>(i);
        if (contrast > 0.0f) {
            float t = (c - 127.5f) / 127.5f;
            float s = std::tanh(t * (1.0f + 1.5f * contrast)) / std::tanh(1.0f + 1.5f * contrast);
            c = 127.5f + 127.5f * (t + contrast * (s - t));
        }
        b->contrast_lut[i] = to_byte(c);

        // Saturation: chroma distance from neutral scaled up to 1.8 times.
        b->saturation_lut[i] =
            to_byte(128.0f + (static_cast<float>(i) - 128.0f) * (1.0f + 0.8f * saturation));
    }
    b->tone_active = whiten > 0.0f || dehighlight > 0.0f;
    b->contrast_active = contrast > 0.0f;
    b->saturation_active = saturation > 0.0f;
}

} // namespace gcb
