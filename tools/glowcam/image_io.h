// Photos in and out: PNG and JPEG files to and from one RGB picture.
#ifndef GLOWCAM_TOOL_IMAGE_IO_H
#define GLOWCAM_TOOL_IMAGE_IO_H

#include <cstdint>
#include <string>
#include <vector>

// An RGB picture in libyuv's ARGB layout (bytes B, G, R, A), rows packed
// at 4 * width bytes.
struct rgb_picture {
    uint32_t width = 0;
    uint32_t height = 0;
    bool has_alpha = false;
    std::vector<uint8_t> argb;
};

enum image_kind { IMAGE_UNKNOWN, IMAGE_PNG, IMAGE_JPEG };

// By the file name's extension (.png, .jpg, .jpeg, any case).
image_kind image_kind_of_name(const std::string &path);

// Reads a PNG or JPEG file, recognised by its first bytes. On failure
// returns false with a one-line reason in *error.
bool image_read(const std::string &path, rgb_picture *picture, std::string *error);

// Writes a PNG or JPEG file, chosen by the name's extension.
bool image_write(const std::string &path, const rgb_picture &picture, std::string *error);

#endif
