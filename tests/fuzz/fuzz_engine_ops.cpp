// set_param with arbitrary byte strings and values interleaved with
// frames, through the interface record, served by the real worker and
// backend: every call returns, frames of a known format are served (0),
// others refused (-1), and the bytes between rows are never written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "beautify_param_names.h"
#include "frame_buffers.h"
#include "fuzz_engine_host.h"

namespace
{
void fail_if(bool bad, const char *what, int32_t format, uint32_t w, uint32_t h, int32_t rc)
{
    if (!bad)
        return;
    std::fprintf(stderr, "fuzz_engine_ops: %s: format %d, %ux%u, result %d\n", what, format, w, h,
                 rc);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_engine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const struct beautify_interface *engine = fuzz_engine_start();
    fuzz_reader in{data, size};
    std::mt19937 rng(static_cast<uint32_t>(size));
    test_frame f;
    std::string name;
    for (int ops = 0; !in.empty() && ops < 64; ++ops) {
        const uint8_t op = in.byte();
        switch (op % 3) {
        case 0: { // arbitrary bytes up to the first NUL as the name
            name.clear();
            for (size_t len = in.byte() % 64; len && !in.empty(); --len)
                name.push_back(static_cast<char>(in.byte()));
            engine->set_param(name.c_str(), in.f32());
            break;
        }
        case 1:
            engine->set_param(beautify_params_expected[in.byte() % beautify_param_count].name,
                              in.f32());
            break;
        case 2: {
            const uint8_t kind = in.byte();
            const int32_t format = kind < 240 ? kind % 12 : static_cast<int32_t>(in.u32());
            const uint32_t w = in.byte() % 97, h = in.byte() % 73;
            make_frame(f, format, w, h, in.byte() % 9, rng);
            const std::vector<uint8_t> before = f.bytes();
            const int32_t rc =
                engine->process_frame(format, f.planes, f.line_sizes, w, h, op & 0x80);
            const std::vector<uint8_t> after = f.bytes();
            if (format_known(format)) {
                fail_if(rc != 0, "not served", format, w, h, rc);
                fail_if(!padding_equal(f, after, before), "bytes between rows written", format, w,
                        h, rc);
            } else {
                fail_if(rc != -1 || after != before, "not refused untouched", format, w, h, rc);
            }
            break;
        }
        }
    }
    return 0;
}
