// Arbitrary bytes as the face model file: the backend's tracker creation
// reads it through the boundary call, as the worker does. The file lies in
// a folder of its own beside links to the plugin's real networks and two
// tiny files that are no networks at all, so that entries naming either
// can pass the reader's checks. A model it accepts is used once on a small
// gray frame and destroyed; a refused one must leave no handle behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "face_sdk.h"
#include "test_platform.h"

namespace
{
std::string folder;
std::string model_path;

void fail_if(bool bad)
{
    if (bad)
        std::abort();
}

void write_file(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    fail_if(!f);
    fail_if(size != 0 && std::fwrite(data, 1, size, f) != size);
    fail_if(std::fclose(f) != 0);
}

void remove_folder()
{
    for (const char *name : {"model", "blazeface_back_256.bin",
                             "shape_predictor_68_face_landmarks.dat", "tiny.onnx", "tiny.dat"})
        std::remove((folder + "/" + name).c_str());
    std::remove(folder.c_str());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *tmp = std::getenv("TMPDIR");
    folder = test_make_unique_folder(std::string(tmp && *tmp ? tmp : "/tmp") + "/glowcam-model-");
    fail_if(folder.empty());
    model_path = folder + "/model";
    std::atexit(remove_folder);
    for (const char *net : {"blazeface_back_256.bin", "shape_predictor_68_face_landmarks.dat"}) {
        std::error_code failed;
        std::filesystem::create_symlink(std::string(GLOWCAM_PLUGIN_DATA) + "/" + net,
                                        folder + "/" + net, failed);
        fail_if(bool(failed));
    }
    const uint8_t junk[16] = {0x08, 0x01, 0x12, 0x04, 'j', 'u', 'n', 'k',
                              0xff, 0,    0,    0,    1,   2,   3,   4};
    write_file(folder + "/tiny.onnx", junk, sizeof junk);
    write_file(folder + "/tiny.dat", junk, sizeof junk);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    write_file(model_path, data, size);
    st_handle_t tracker = nullptr;
    if (st_mobile_human_action_create(model_path.c_str(), ST_TRACKER_CONFIG_VIDEO, &tracker) !=
        ST_OK) {
        fail_if(tracker != nullptr);
        return 0;
    }
    fail_if(tracker == nullptr);
    const int32_t w = 32, h = 24;
    std::vector<uint8_t> gray(static_cast<size_t>(w) * h, 128);
    st_mobile_human_action_t result;
    st_mobile_human_action_detect(tracker, gray.data(), ST_PIXEL_FORMAT_GRAY, w, h, w,
                                  ST_ROTATE_NONE, ST_DETECT_CONFIG_FACE, &result);
    st_mobile_human_action_destroy(tracker);
    return 0;
}
