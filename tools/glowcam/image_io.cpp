/*
 * Turns PNG and JPEG files into packed BGRA pictures and back, so that callers handle a single
 * pixel layout. Reading goes by content: image_read looks at the first bytes, closes the file and
 * passes the path to the matching decoder, which opens it again. Writing goes by the name's
 * extension. Failures of either library end as false with a text in *error; libjpeg's fatal errors
 * arrive in a callback that must not return, so setjmp and longjmp carry them back. Nothing is
 * kept between calls.
 */
#include "image_io.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <libyuv.h>
#include <png.h>

image_kind image_kind_of_name(const std::string &path)
{
    // The last dot decides: "a.b.PNG" gives "PNG", then "png". A dot in a folder name is harmless,
    // since "my.dir/photo" gives "dir/photo", which matches no type.
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos)
        return IMAGE_UNKNOWN;
    std::string ext = path.substr(dot + 1);
    for (char &c : ext)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == "png")
        return IMAGE_PNG;
    if (ext == "jpg" || ext == "jpeg")
        return IMAGE_JPEG;
    return IMAGE_UNKNOWN;
}

static bool png_read(const std::string &path, rgb_picture *picture, std::string *error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = path + ": not a readable PNG (" + image.message + ")";
        return false;
    }
    // Taken before the next line replaces the file's own format with the wanted one; png_write
    // later uses it to decide whether alpha is stored.
    picture->has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_BGRA;
    picture->width = image.width;
    picture->height = image.height;
    // PNG_IMAGE_SIZE follows the format set above: a 100 x 50 picture needs 100 * 50 * 4 = 20000
    // bytes.
    picture->argb.assign(size_t(PNG_IMAGE_SIZE(image)), 0);
    // On failure the picture already has its new size, so callers must not use it after false.
    if (!png_image_finish_read(&image, nullptr, picture->argb.data(), 0, nullptr)) {
        *error = path + ": broken PNG (" + image.message + ")";
        png_image_free(&image);
        return false;
    }
    return true;
}

static bool png_write(const std::string &path, const rgb_picture &picture, std::string *error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    int ok;
    if (picture.has_alpha) {
        image.format = PNG_FORMAT_BGRA;
        ok = png_image_write_to_file(&image, path.c_str(), 0, picture.argb.data(),
                                     png_int_32(picture.width * 4), nullptr);
    } else {
        // An opaque picture is stored without an alpha channel, at three bytes a pixel; libyuv's
        // RGB24 has the byte order B, G, R, which is what PNG_FORMAT_BGR expects.
        std::vector<uint8_t> bgr(size_t(picture.width) * picture.height * 3);
        libyuv::ARGBToRGB24(picture.argb.data(), int(picture.width * 4), bgr.data(),
                            int(picture.width * 3), int(picture.width), int(picture.height));
        image.format = PNG_FORMAT_BGR;
        ok = png_image_write_to_file(&image, path.c_str(), 0, bgr.data(),
                                     png_int_32(picture.width * 3), nullptr);
    }
    if (!ok) {
        *error = "cannot write " + path + " (" + image.message + ")";
        return false;
    }
    return true;
}

namespace
{
struct jpeg_failure {
    // Must stay the first member: jpeg_fail casts the jpeg_error_mgr pointer back to the whole
    // struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};
} // namespace

static void jpeg_fail(j_common_ptr info)
{
    auto *failure = reinterpret_cast<jpeg_failure *>(info->err);
    (*info->err->format_message)(info, failure->message);
    // libjpeg requires that error_exit does not return. The text is formatted first, into the
    // struct that outlives the jump.
    std::longjmp(failure->jump, 1);
}

static bool jpeg_read(const std::string &path, rgb_picture *picture, std::string *error)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    jpeg_decompress_struct info;
    jpeg_failure failure;
    info.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = jpeg_fail;
    // Set before the first libjpeg call that can fail; an error in any call below lands here with
    // a nonzero value, and the decoder and the file are released in this one place.
    if (setjmp(failure.jump)) {
        *error = path + ": broken JPEG (" + failure.message + ")";
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Has to come after jpeg_read_header, which chooses a default, and before
    // jpeg_start_decompress, which fixes the output size and layout. The decoder fills the alpha
    // byte with 255.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    picture->width = info.output_width;
    picture->height = info.output_height;
    picture->has_alpha = false;
    picture->argb.assign(size_t(picture->width) * picture->height * 4, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture->argb.data() + size_t(info.output_scanline) * picture->width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

static bool jpeg_write(const std::string &path, const rgb_picture &picture, std::string *error)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    jpeg_compress_struct info;
    jpeg_failure failure;
    info.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = jpeg_fail;
    if (setjmp(failure.jump)) {
        *error = "cannot write " + path + " (" + failure.message + ")";
        jpeg_destroy_compress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = picture.width;
    info.image_height = picture.height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    // The defaults depend on in_color_space, so that is set first; the quality comes after, since
    // the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 92, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto row = const_cast<JSAMPROW>(picture.argb.data() +
                                        size_t(info.next_scanline) * picture.width * 4);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Closing can still report a failed write, so its result decides whether the picture counts as
    // written.
    if (std::fclose(file) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool image_read(const std::string &path, rgb_picture *picture, std::string *error)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char head[8] = {};
    size_t got = std::fread(head, 1, sizeof head, file);
    // Kept before fclose, which may change errno. On Linux a folder opens for reading but fails
    // here, and so gets its real reason instead of "not a PNG or JPEG picture".
    int read_errno = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (read_errno) {
        *error = "cannot read " + path + ": " + std::strerror(read_errno);
        return false;
    }
    if (got == sizeof head && png_sig_cmp(head, 0, sizeof head) == 0)
        return png_read(path, picture, error);
    // Three bytes are enough for a JPEG, while the PNG signature needs all eight; an empty file
    // matches neither.
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return jpeg_read(path, picture, error);
    *error = path + ": not a PNG or JPEG picture";
    return false;
}

bool image_write(const std::string &path, const rgb_picture &picture, std::string *error)
{
    switch (image_kind_of_name(path)) {
    case IMAGE_PNG:
        return png_write(path, picture, error);
    case IMAGE_JPEG:
        return jpeg_write(path, picture, error);
    default:
        *error = "cannot tell the picture type of " + path + " (use .png, .jpg or .jpeg)";
        return false;
    }
}
