// Frames in the ten OBS formats.
#include "frames.h"

#include <cstddef>

#include "beautify_interface.h"

namespace
{

// Fills row padding and the plane's tail. At 238 it lies above luma's top value of 235 and differs
// from both chroma constants.
const uint8_t guard = 0xEE;
const uint8_t u_value = 100, v_value = 160;

// Row length is in bytes, not pixels: a YUY2 row of 32 pixels has 64.
struct plane_shape {
    uint32_t row_bytes, rows;
};

// Fills a plane's rows with what `sample(x, y)` gives, the rest with guard.
template <typename F> std::vector<uint8_t> plane(plane_shape s, uint32_t line_size, F sample)
{
    // The 32 extra bytes follow the last row's own padding. `line_size` must be at least
    // `row_bytes`, or rows would overwrite each other.
    std::vector<uint8_t> p(static_cast<size_t>(line_size) * s.rows + 32, guard);
    for (uint32_t y = 0; y < s.rows; ++y)
        for (uint32_t x = 0; x < s.row_bytes; ++x)
            p[static_cast<size_t>(y) * line_size + x] = sample(x, y);
    return p;
}

uint8_t luma(uint32_t x, uint32_t y)
{
    // The remainder is at most 219, so values stay within 16 to 235. At x = 10, y = 4 it gives 16
    // + 50 = 66.
    return static_cast<uint8_t>(16 + (x * 3 + y * 5) % 220);
}

} // namespace

host_frame make_frame(int32_t format, uint32_t w, uint32_t h)
{
    // `format` indexes this table unchecked, so it must be 0 to 10; 0 yields a frame without
    // planes.
    static const char *const names[] = {"none", "i420", "nv12", "yvyu", "yuy2", "uyvy",
                                        "rgba", "bgra", "bgrx", "y800", "i444"};
    host_frame f{format, names[format], w, h, {}, {}, {}};
    auto add = [&](plane_shape s, auto sample) {
        uint32_t line = s.row_bytes + 16;
        // Stored before the push, while `planes.size()` is still the new plane's index.
        f.line_sizes[f.planes.size()] = line;
        f.planes.push_back(plane(s, line, sample));
    };
    auto constant = [](uint8_t v) { return [v](uint32_t, uint32_t) { return v; }; };
    // Packed 4:2:2: the byte order of one pixel pair.
    auto packed = [&](int y0, int u, int y1, int v) {
        add({w * 2, h}, [=](uint32_t x, uint32_t y) {
            // `x` counts bytes, so `x / 2` is the pixel. In YUY2, byte 6 has i = 2, the second
            // luma, and samples pixel 3.
            int i = x % 4;
            if (i == y0 || i == y1)
                return luma(x / 2, y);
            return i == u ? u_value : i == v ? v_value : guard;
        });
    };
    switch (format) {
    case 1: // I420
        add({w, h}, luma);
        add({w / 2, h / 2}, constant(u_value));
        add({w / 2, h / 2}, constant(v_value));
        break;
    case 2: // NV12
        add({w, h}, luma);
        add({w, h / 2}, [](uint32_t x, uint32_t) { return x % 2 ? v_value : u_value; });
        break;
    case 3: // YVYU
        packed(0, 3, 2, 1);
        break;
    case 4: // YUY2
        packed(0, 1, 2, 3);
        break;
    case 5: // UYVY
        packed(1, 0, 3, 2);
        break;
    case 6:
    case 7:
    case 8: // RGBA, BGRA, BGRX
        add({w * 4, h}, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 7 + y); });
        break;
    case 9: // Y800
        add({w, h}, luma);
        break;
    case 10: // I444
        add({w, h}, luma);
        add({w, h}, constant(u_value));
        add({w, h}, constant(v_value));
        break;
    }
    // Returning the frame keeps these pointers valid because moved vectors keep their buffers. A
    // copied frame would still point into the original's planes.
    for (size_t i = 0; i < f.planes.size(); ++i)
        f.plane_pointers[i] = f.planes[i].data();
    return f;
}

int32_t submit(const struct beautify_interface *record, host_frame &frame, bool flip)
{
    return record->process_frame(frame.format, frame.plane_pointers, frame.line_sizes, frame.width,
                                 frame.height, flip);
}
