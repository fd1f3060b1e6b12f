// Build-time tool: repacks a BlazeFace ONNX network (as converted by tf2onnx)
// into the detector's own flat network file (detector_file.md), so that the
// backend runs the network without an ONNX or protobuf library.
//
//   glowcam_detector_pack <network.onnx> <packed file>
//
// What the graph may hold is told in detector_compile.h; anything else stops
// the tool with a message naming the node.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "detector_compile.h"
#include "detector_file_write.h"
#include "onnx_model.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s network.onnx packed-file\n", argv[0]);
        return 2;
    }
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "floats are copied in place");
    try {
        std::ifstream in(argv[1], std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        if (!in && !in.eof())
            throw std::runtime_error("cannot read");
        const std::vector<uint8_t> packed =
            detector_file_bytes(detector_compile_graph(onnx_read_model(bytes)));
        const std::string tmp = std::string(argv[2]) + ".tmp";
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(packed.data()),
                  static_cast<std::streamsize>(packed.size()));
        out.close();
        if (!out || std::rename(tmp.c_str(), argv[2]) != 0)
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
