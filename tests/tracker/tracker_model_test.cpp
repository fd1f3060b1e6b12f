// Tracker creation against the shipped model file and against broken ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "face_sdk.h"

namespace
{

constexpr uint32_t video_mode = 0x20040;

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// 64-bit FNV-1a, as 16 lower-case hex digits: the model file's digest.
std::string digest_of(const std::string &bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

std::string folder_of(const std::string &path)
{
    return path.substr(0, path.rfind('/') + 1);
}

// A folder with links to the shipped networks, where broken model files
// are written beside them.
class BadModel : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/glowcam-model-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const std::string data = folder_of(GLOWCAM_MODEL_PATH);
        for (const char *f : {"face_detection_back_256x256_barracuda.onnx",
                              "face_detection_front_128x128_barracuda.onnx", "landmarks_68.bin"})
            ASSERT_EQ(symlink((data + f).c_str(), (dir_ + "/" + f).c_str()), 0);
        good_ = read_text(GLOWCAM_MODEL_PATH);
        ASSERT_FALSE(good_.empty());
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }

    // Writes `text` as a model file and tries to create a tracker from it.
    st_result_t create_from(const std::string &text)
    {
        const std::string path = dir_ + "/test.model";
        std::ofstream(path, std::ios::binary) << text;
        st_handle_t handle = reinterpret_cast<st_handle_t>(0x1);
        st_result_t rc = st_mobile_human_action_create(path.c_str(), video_mode, &handle);
        if (rc == 0)
            st_mobile_human_action_destroy(handle);
        else
            EXPECT_EQ(handle, nullptr);
        return rc;
    }

    std::string replaced(const std::string &from, const std::string &to)
    {
        std::string s = good_;
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    }

    std::string dir_, good_;
};

TEST(TrackerModel, ShippedModelCreatesATracker)
{
    st_handle_t handle = nullptr;
    ASSERT_EQ(st_mobile_human_action_create(GLOWCAM_MODEL_PATH, video_mode, &handle), 0);
    EXPECT_NE(handle, nullptr);
    st_mobile_human_action_destroy(handle);
    st_mobile_human_action_destroy(nullptr);
}

TEST(TrackerModel, NullArgumentsAreRefused)
{
    st_handle_t handle = reinterpret_cast<st_handle_t>(0x1);
    EXPECT_NE(st_mobile_human_action_create(nullptr, video_mode, &handle), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_NE(st_mobile_human_action_create(GLOWCAM_MODEL_PATH, video_mode, nullptr), 0);
}

TEST(TrackerModel, MissingFileIsRefused)
{
    st_handle_t handle = reinterpret_cast<st_handle_t>(0x1);
    EXPECT_NE(st_mobile_human_action_create("/nonexistent/M_SenseME_Face_Video_5.3.3.model",
                                            video_mode, &handle),
              0);
    EXPECT_EQ(handle, nullptr);
    // A folder is not a model file.
    EXPECT_NE(st_mobile_human_action_create("/tmp", video_mode, &handle), 0);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(BadModel, CopyOfTheShippedFileWorks)
{
    EXPECT_EQ(create_from(good_), 0);
}

TEST_F(BadModel, EmptyAndTruncatedFilesAreRefused)
{
    EXPECT_NE(create_from(""), 0);
    for (size_t n = 1; n < good_.size(); n += 7)
        EXPECT_NE(create_from(good_.substr(0, n)), 0) << "first " << n << " bytes";
    EXPECT_NE(create_from(good_.substr(0, good_.size() - 1)), 0) << "no final newline";
}

TEST_F(BadModel, ForeignFilesAreRefused)
{
    EXPECT_NE(create_from(std::string(64, '\0')), 0);
    EXPECT_NE(create_from(read_text(folder_of(GLOWCAM_MODEL_PATH) +
                                    "face_detection_back_256x256_barracuda.onnx")),
              0);
    EXPECT_NE(create_from("\x89PNG\r\n\x1a\n"), 0);
    EXPECT_NE(create_from(good_ + good_), 0);
    EXPECT_NE(create_from(good_ + "extra\n"), 0);
    EXPECT_NE(create_from(std::string(5000, 'a') + "\n"), 0);
}

TEST_F(BadModel, WrongFieldsAreRefused)
{
    const struct {
        const char *from, *to;
    } cases[] = {
        {"glowcam-face-model", "glowcam-face-modeL"},
        {"version 1", "version 2"},
        {"detector blazeface", "detector haar"},
        {"landmarks glowcam-ert-68", "landmarks dlib-ibug-68"},
        {"detector ", "landmarks "},
        {"verifier blazeface-front-128", "verifier blazeface-back-256"},
        {"442005", "442006"},
        {"603432", "603431"},
        {"603432", "-603432"},
        {"603432", "6o3432"},
        {"landmarks_68.bin ", "landmarks_68.bin 1"},
        {"face_detection_back_256x256_barracuda.onnx", "../data/face_detection.onnx"},
        {"face_detection_back_256x256_barracuda.onnx", "missing.onnx"},
        {"landmarks_68.bin", "/tmp/landmarks_68.bin"},
        {" 603432", ""},
        {" 603432 ", " 603432 0"},
        {" 10336c0405de58da", " 10336c0405de58db"},
        {" 10336c0405de58da", " 10336C0405DE58DA"},
        {" 10336c0405de58da", ""},
    };
    for (const auto &c : cases)
        EXPECT_NE(create_from(replaced(c.from, c.to)), 0) << c.from << " -> " << c.to;
}

// A network altered in place, size unchanged: its digest no longer matches.
TEST_F(BadModel, DamagedNetworksAreRefused)
{
    for (const char *name : {"face_detection_back_256x256_barracuda.onnx",
                             "face_detection_front_128x128_barracuda.onnx"}) {
        const std::string good = read_text(folder_of(GLOWCAM_MODEL_PATH) + name);
        ASSERT_FALSE(good.empty()) << name;
        const std::string path = dir_ + "/" + name;
        for (size_t at : {size_t(0), good.size() / 2}) {
            std::string bad = good;
            for (size_t i = at; i < std::min(bad.size(), at + 4096); ++i)
                bad[i] = static_cast<char>(i * 131 + 7);
            std::remove(path.c_str());
            std::ofstream(path, std::ios::binary) << bad;
            EXPECT_NE(create_from(good_), 0) << name << " damaged at " << at;
        }
        std::remove(path.c_str());
        ASSERT_EQ(symlink((folder_of(GLOWCAM_MODEL_PATH) + name).c_str(), path.c_str()), 0);
    }
}

// A landmark file that is damaged but listed with its own size: the
// tracker reads and checks it, refuses it and does not crash.
TEST_F(BadModel, DamagedLandmarkFilesAreRefused)
{
    const std::string good = read_text(folder_of(GLOWCAM_MODEL_PATH) + "landmarks_68.bin");
    ASSERT_GT(good.size(), 100000u);
    // Offsets: magic 8, version, points, levels (4 each), mean shape 136
    // floats; then the first level: four 4-byte counts, its feature pixels
    // (2 + 4 + 4 bytes each), its splits (2 + 2 + 4 bytes each).
    const size_t level0 = 8 + 12 + 136 * 4;
    uint32_t features = 0;
    std::memcpy(&features, &good[level0], 4);
    const size_t first_split = level0 + 16 + features * 10;
    auto with = [&](size_t at, const std::string &bytes) {
        std::string s = good;
        return s.replace(at, bytes.size(), bytes);
    };
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"no end mark", good.substr(0, good.size() - 4)},
        {"trailing byte", good + "x"},
        {"foreign magic", with(0, "GCLMK67")},
        {"version 2", with(8, std::string("\2\0\0\0", 4))},
        {"5 points", with(12, std::string("\5\0\0\0", 4))},
        {"no levels", with(16, std::string(4, '\0'))},
        {"huge level count", with(16, std::string(4, '\xff'))},
        {"huge feature count", with(level0, std::string(4, '\xff'))},
        {"split beyond the features", with(first_split, std::string(2, '\xff'))},
        {"anchor beyond the points", with(level0 + 16, std::string(2, '\x7f'))},
        {"mean shape not a number", with(20, std::string("\0\0\xc0\x7f", 4))},
    };
    for (const auto &c : cases) {
        const std::string path = dir_ + "/landmarks_68.bin";
        std::remove(path.c_str());
        std::ofstream(path, std::ios::binary) << c.bytes;
        // Listed with its own size and digest: the file's contents are what
        // is refused.
        EXPECT_NE(
            create_from(replaced(
                "landmarks_68.bin " + std::to_string(good.size()) + " " + digest_of(good),
                "landmarks_68.bin " + std::to_string(c.bytes.size()) + " " + digest_of(c.bytes))),
            0)
            << c.what;
    }
}

} // namespace
