/*
 * Reads and writes Y4M streams one frame at a time, with pictures held as packed planes in one
 * block. y4m_open parses the stream header into the reader, and y4m_read_frame relies on the size
 * and layout found there for every frame. On the writing side y4m_create comes first, then
 * y4m_write_frame for each picture, then y4m_finish, which reports errors that buffering had
 * delayed. Header lines pass through as text, so parameters the parser ignores are still there to
 * be written out.
 */
#include "y4m.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

// Odd sizes round up so that the last column keeps its chroma: a width of 5 gives 3. Mono gives 0,
// which lets the size formulas work without a special case.
uint32_t yuv_chroma_width(const yuv_picture &p)
{
    switch (p.layout) {
    case YUV_420:
    case YUV_422:
        return (p.width + 1) / 2;
    case YUV_444:
        return p.width;
    default:
        return 0;
    }
}

uint32_t yuv_chroma_height(const yuv_picture &p)
{
    switch (p.layout) {
    case YUV_420:
        return (p.height + 1) / 2;
    case YUV_422:
    case YUV_444:
        return p.height;
    default:
        return 0;
    }
}

// A 5x3 picture in 4:2:0 takes 15 bytes of Y and two chroma planes of 3x2, 27 bytes in all. The
// widening to size_t comes before each multiplication.
size_t yuv_picture_size(uint32_t width, uint32_t height, yuv_layout layout)
{
    yuv_picture p;
    p.width = width;
    p.height = height;
    p.layout = layout;
    return size_t(width) * height + 2 * size_t(yuv_chroma_width(p)) * yuv_chroma_height(p);
}

// Sets the shape and zeroes the samples. A vector that already has the capacity is reused, so
// reading frames of one size into the same picture does not allocate each time.
void yuv_picture_init(yuv_picture *p, uint32_t width, uint32_t height, yuv_layout layout)
{
    p->width = width;
    p->height = height;
    p->layout = layout;
    p->data.assign(yuv_picture_size(width, height, layout), 0);
}

static size_t chroma_plane_size(const yuv_picture &p)
{
    return size_t(yuv_chroma_width(p)) * yuv_chroma_height(p);
}

uint8_t *yuv_plane_y(yuv_picture &p)
{
    return p.data.data();
}
const uint8_t *yuv_plane_y(const yuv_picture &p)
{
    return p.data.data();
}

// U starts right after the width * height bytes of Y, as rows have no padding.
uint8_t *yuv_plane_u(yuv_picture &p)
{
    return p.layout == YUV_MONO ? nullptr : p.data.data() + size_t(p.width) * p.height;
}

const uint8_t *yuv_plane_u(const yuv_picture &p)
{
    return p.layout == YUV_MONO ? nullptr : p.data.data() + size_t(p.width) * p.height;
}

// V follows U at a distance of one chroma plane, so all three offsets depend on the same rounding
// as yuv_picture_size.
uint8_t *yuv_plane_v(yuv_picture &p)
{
    return p.layout == YUV_MONO ? nullptr : yuv_plane_u(p) + chroma_plane_size(p);
}

const uint8_t *yuv_plane_v(const yuv_picture &p)
{
    return p.layout == YUV_MONO ? nullptr : yuv_plane_u(p) + chroma_plane_size(p);
}

// Reads one line up to and including '\n'; false at the end of the stream
// or when the line grows past a sane header length.
static bool read_line(FILE *file, std::string *line)
{
    line->clear();
    for (;;) {
        int c = std::fgetc(file);
        // Text read before the end stays in *line. y4m_read_frame uses this to tell a clean end,
        // with nothing read, from a header that was cut off.
        if (c == EOF)
            return false;
        line->push_back(char(c));
        if (c == '\n')
            return true;
        if (line->size() > 4096)
            return false;
    }
}

static bool parse_layout(const std::string &token, yuv_layout *layout)
{
    // The token after 'C'; 4:2:0 chroma siting variants all share one layout.
    static const struct {
        const char *name;
        yuv_layout layout;
    } known[] = {{"420", YUV_420},      {"420jpeg", YUV_420}, {"420mpeg2", YUV_420},
                 {"420paldv", YUV_420}, {"422", YUV_422},     {"444", YUV_444},
                 {"mono", YUV_MONO}};
    // The match is exact, so a name with another suffix, such as "420p10", is refused and not read
    // as 8-bit data.
    for (const auto &k : known)
        if (token == k.name) {
            *layout = k.layout;
            return true;
        }
    return false;
}

static bool parse_header(y4m_reader *r, std::string *error)
{
    const std::string &h = r->header;
    // The second form is a header without parameters. It passes here and then fails the frame size
    // check, which gives the more exact message.
    if (h.compare(0, 10, "YUV4MPEG2 ") != 0 && h != "YUV4MPEG2\n") {
        *error = r->name + ": not a Y4M stream (no YUV4MPEG2 header)";
        return false;
    }
    // Index 9 is the blank or newline right after the magic word.
    size_t pos = 9;
    while (pos < h.size() && h[pos] != '\n') {
        while (pos < h.size() && h[pos] == ' ')
            ++pos;
        size_t end = h.find_first_of(" \n", pos);
        if (end == std::string::npos)
            end = h.size();
        std::string token = h.substr(pos, end - pos);
        pos = end;
        // Blanks before the newline produce an empty token, and token[0] below needs a character.
        if (token.empty())
            continue;
        std::string value = token.substr(1);
        char *stop = nullptr;
        switch (token[0]) {
        case 'W':
            // Text that is not a number gives 0, which the size check after the loop refuses.
            r->width = uint32_t(std::strtoul(value.c_str(), &stop, 10));
            break;
        case 'H':
            r->height = uint32_t(std::strtoul(value.c_str(), &stop, 10));
            break;
        case 'C':
            if (!parse_layout(value, &r->layout)) {
                *error = r->name + ": unsupported Y4M colour space '" + token +
                         "' (8-bit C420*, C422, C444 and Cmono are supported)";
                return false;
            }
            break;
        case 'F': {
            unsigned long num = std::strtoul(value.c_str(), &stop, 10);
            // "F30000:1001" gives 30000 and 1001. Without a colon the denominator is 0 and the
            // rate stays as it was.
            unsigned long den = *stop == ':' ? std::strtoul(stop + 1, &stop, 10) : 0;
            if (num && den) {
                r->rate_num = uint32_t(num);
                r->rate_den = uint32_t(den);
            }
            break;
        }
        default:
            break; // interlacing, aspect, comments: kept in the header as they are
        }
    }
    // Zero also stands for a W or H that never appeared. The upper bound limits how much memory a
    // header can make y4m_read_frame allocate.
    if (r->width == 0 || r->height == 0 || r->width > 16384 || r->height > 16384) {
        *error = r->name + ": Y4M header without a usable frame size";
        return false;
    }
    return true;
}

bool y4m_open(const std::string &path, y4m_reader *reader, std::string *error)
{
    reader->name = path == "-" ? "standard input" : path;
    if (path == "-") {
        reader->file = stdin;
        reader->owns_file = false;
    } else {
        reader->file = std::fopen(path.c_str(), "rb");
        if (!reader->file) {
            *error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        reader->owns_file = true;
    }
    if (!read_line(reader->file, &reader->header)) {
        // read_line returns false for errors, end of file and overlong lines alike, and only the
        // stream's error flag marks the first.
        if (std::ferror(reader->file))
            *error = "cannot read " + reader->name + ": " + std::strerror(errno);
        else
            *error = reader->name + ": not a Y4M stream (no YUV4MPEG2 header)";
        y4m_close(reader);
        return false;
    }
    if (!parse_header(reader, error)) {
        y4m_close(reader);
        return false;
    }
    if (path != "-") {
        std::error_code ec;
        auto size = std::filesystem::file_size(path, ec);
        // The 6 is the length of "FRAME\n", the shortest frame header, so 640x480 in 4:2:0 counts
        // 460806 bytes per frame. Longer frame headers make the real count smaller, so this is an
        // estimate for progress and not a limit.
        size_t frame = yuv_picture_size(reader->width, reader->height, reader->layout) + 6;
        if (!ec && size > reader->header.size())
            reader->frames_expected = (size - reader->header.size()) / frame;
    }
    return true;
}

int y4m_read_frame(y4m_reader *reader, yuv_picture *picture, std::string *frame_header,
                   std::string *error)
{
    if (!read_line(reader->file, frame_header)) {
        // The stream may end only between frames. A partial header line or a read error counts as
        // a broken frame.
        if (frame_header->empty() && !std::ferror(reader->file))
            return 0;
        *error = reader->name + ": broken Y4M frame header";
        return -1;
    }
    // "FRAME\n" has 6 characters, and anything longer needs a blank after the word: "FRAME Ip\n"
    // passes and "FRAMES\n" does not.
    if (frame_header->compare(0, 5, "FRAME") != 0 ||
        (frame_header->size() > 6 && (*frame_header)[5] != ' ')) {
        *error = reader->name + ": broken Y4M frame header";
        return -1;
    }
    yuv_picture_init(picture, reader->width, reader->height, reader->layout);
    size_t got = std::fread(picture->data.data(), 1, picture->data.size(), reader->file);
    if (got != picture->data.size()) {
        *error = reader->name + ": Y4M stream ends inside a frame";
        return -1;
    }
    return 1;
}

// Standard input is left open because the reader does not own it. Clearing the pointer makes a
// second call harmless.
void y4m_close(y4m_reader *reader)
{
    if (reader->file && reader->owns_file)
        std::fclose(reader->file);
    reader->file = nullptr;
}

bool y4m_create(const std::string &path, const std::string &header, y4m_writer *writer,
                std::string *error)
{
    writer->name = path == "-" ? "standard output" : path;
    if (path == "-") {
        writer->file = stdout;
        writer->owns_file = false;
    } else {
        writer->file = std::fopen(path.c_str(), "wb");
        if (!writer->file) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        writer->owns_file = true;
    }
    // After a failure here the file stays in the writer, and y4m_finish is what closes it.
    if (std::fwrite(header.data(), 1, header.size(), writer->file) != header.size()) {
        *error = "cannot write " + writer->name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The picture's bytes already lie in stream order, Y, U, V without padding, so a single write
// covers all planes.
bool y4m_write_frame(y4m_writer *writer, const std::string &frame_header,
                     const yuv_picture &picture, std::string *error)
{
    if (std::fwrite(frame_header.data(), 1, frame_header.size(), writer->file) !=
            frame_header.size() ||
        std::fwrite(picture.data.data(), 1, picture.data.size(), writer->file) !=
            picture.data.size()) {
        *error = "cannot write " + writer->name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool y4m_finish(y4m_writer *writer, std::string *error)
{
    // Covers a writer that was never opened or is already finished.
    if (!writer->file)
        return true;
    bool ok = std::fflush(writer->file) == 0;
    // Saved at once, since fclose may overwrite errno and hide the reason the flush failed.
    int err = errno;
    // ok is tested last so that an owned file is closed even after a failed flush, while the first
    // error is the one kept. Standard output is only flushed.
    if (writer->owns_file && std::fclose(writer->file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    writer->file = nullptr;
    if (!ok)
        *error = "cannot write " + writer->name + ": " + std::strerror(err);
    return ok;
}
