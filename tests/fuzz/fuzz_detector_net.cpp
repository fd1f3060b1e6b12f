// Damaged detection network files (face/model/detector_file.md) against the
// detector's reader. An input is either a whole file (when it begins with
// the file's first byte, 'G') or edits of the plugin's real 128 network: a
// byte, a new length, then 8-byte records of a word offset and the value
// written there, so that most inputs get deep into the checks of a
// well-formed file. A network the reader accepts is run whole and over a
// band of rows, and freed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "detector_net.h"
#include "test_platform.h"

namespace
{
std::string path;
std::vector<uint8_t> real;

void fail_if(bool bad)
{
    if (bad)
        std::abort();
}

uint32_t word_at(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void remove_file()
{
    std::remove(path.c_str());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FILE *f = std::fopen(GLOWCAM_PLUGIN_DATA "/blazeface_front_128.bin", "rb");
    fail_if(!f);
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        real.insert(real.end(), buf, buf + n);
    std::fclose(f);
    fail_if(real.size() < 1024);
    const char *tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/glowcam-net-" +
           std::to_string(test_process_id());
    std::atexit(remove_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> file;
    if (size == 0 || data[0] == 'G') {
        file.assign(data, data + size);
    } else {
        size_t length = real.size();
        size_t at = 1;
        if (size >= at + 4) {
            length = word_at(data + at) % (real.size() + 64);
            at += 4;
        }
        file = real;
        file.resize(length, 0xab);
        for (; at + 8 <= size; at += 8) {
            const size_t offset = size_t(word_at(data + at)) % (file.size() / 4 + 1) * 4;
            if (offset + 4 <= file.size())
                std::memcpy(&file[offset], data + at + 4, 4);
        }
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    fail_if(!f);
    fail_if(!file.empty() && std::fwrite(file.data(), 1, file.size(), f) != file.size());
    fail_if(std::fclose(f) != 0);
    detector_net *net = detector_net_load(path.c_str());
    if (!net)
        return 0;
    const int side = detector_net_side(net);
    fail_if(side <= 0);
    float *in = detector_net_input(net);
    for (int i = 0; i < side * side; ++i)
        in[i] = (i % 7) * 0.25f - 0.75f;
    detector_net_run(net);
    detector_net_run_rows(net, side / 3, side / 2);
    for (int o = 0; o < 4; ++o) {
        int count = -1;
        const float *v = detector_net_output(net, o, &count);
        fail_if(!v || count <= 0);
        volatile float sink = v[0] + v[count - 1];
        (void)sink;
    }
    detector_net_free(net);
    return 0;
}
