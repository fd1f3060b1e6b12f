// YUV4MPEG2 (Y4M) streams: reading and writing files or standard input and
// output, frame by frame, keeping the stream header and frame headers as
// they came.
#ifndef GLOWCAM_TOOL_Y4M_H
#define GLOWCAM_TOOL_Y4M_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum yuv_layout { YUV_420, YUV_422, YUV_444, YUV_MONO };

// One planar 8-bit picture: Y, then U and V (none for mono), rows packed.
struct yuv_picture {
    uint32_t width = 0;
    uint32_t height = 0;
    yuv_layout layout = YUV_420;
    std::vector<uint8_t> data;
};

uint32_t yuv_chroma_width(const yuv_picture &p);
uint32_t yuv_chroma_height(const yuv_picture &p);
size_t yuv_picture_size(uint32_t width, uint32_t height, yuv_layout layout);
void yuv_picture_init(yuv_picture *p, uint32_t width, uint32_t height, yuv_layout layout);
uint8_t *yuv_plane_y(yuv_picture &p);
uint8_t *yuv_plane_u(yuv_picture &p); // null for mono
uint8_t *yuv_plane_v(yuv_picture &p); // null for mono
const uint8_t *yuv_plane_y(const yuv_picture &p);
const uint8_t *yuv_plane_u(const yuv_picture &p);
const uint8_t *yuv_plane_v(const yuv_picture &p);

struct y4m_reader {
    FILE *file = nullptr;
    bool owns_file = false;
    std::string name;   // for messages
    std::string header; // the stream header line, newline included
    uint32_t width = 0;
    uint32_t height = 0;
    yuv_layout layout = YUV_420;
    uint32_t rate_num = 0; // frame rate, 0 when not given
    uint32_t rate_den = 0;
    uint64_t frames_expected = 0; // from the file size; 0 when unknown (a pipe)
};

// Opens a Y4M file, or standard input for "-", and reads its header.
bool y4m_open(const std::string &path, y4m_reader *reader, std::string *error);

// Reads the next frame: 1 with a frame, 0 at the end of the stream, -1 on
// a broken or cut-off frame (reason in *error). *frame_header receives the
// frame's header line, newline included.
int y4m_read_frame(y4m_reader *reader, yuv_picture *picture, std::string *frame_header,
                   std::string *error);

void y4m_close(y4m_reader *reader);

struct y4m_writer {
    FILE *file = nullptr;
    bool owns_file = false;
    std::string name;
};

// Creates a Y4M file, or uses standard output for "-", and writes the header.
bool y4m_create(const std::string &path, const std::string &header, y4m_writer *writer,
                std::string *error);
bool y4m_write_frame(y4m_writer *writer, const std::string &frame_header,
                     const yuv_picture &picture, std::string *error);
// Flushes and closes; false when the last writes failed.
bool y4m_finish(y4m_writer *writer, std::string *error);

#endif
