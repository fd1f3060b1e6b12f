// Arbitrary bytes as the face model file: the backend's tracker creation
// reads it through the boundary call, as the worker does. A model it
// accepts is then used once on a small gray frame and destroyed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "face_sdk.h"

namespace
{
std::string model_path;

bool write_model(const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(model_path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void remove_model()
{
    unlink(model_path.c_str());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *dir = std::getenv("TMPDIR");
    std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/glowcam-model-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        std::abort();
    close(fd);
    model_path = name.data();
    std::atexit(remove_model);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!write_model(data, size))
        std::abort();
    st_handle_t tracker = nullptr;
    if (st_mobile_human_action_create(model_path.c_str(), 0, &tracker) != 0) {
        if (tracker)
            std::abort(); // a refused model must leave no handle behind
        return 0;
    }
    if (!tracker)
        std::abort();
    const int32_t w = 32, h = 24;
    std::vector<uint8_t> gray(static_cast<size_t>(w) * h, 128);
    st_mobile_human_action_t result;
    st_mobile_human_action_detect(tracker, gray.data(), 0, w, h, w, 0, 0, &result);
    st_mobile_human_action_destroy(tracker);
    return 0;
}
