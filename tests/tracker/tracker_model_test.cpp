// Tracker creation against the shipped model file and against broken ones.
#include <gtest/gtest.h>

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
                              "face_detection_front_128x128_barracuda.onnx",
                              "shape_predictor_68_face_landmarks.dat"})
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
        {"landmarks dlib-ibug-68", "landmarks dlib-ibug-5"},
        {"detector ", "landmarks "},
        {"verifier blazeface-front-128", "verifier blazeface-back-256"},
        {"442005", "442006"},
        {"603432", "603431"},
        {"603432", "-603432"},
        {"603432", "6o3432"},
        {"99693937", "99693938"},
        {"face_detection_back_256x256_barracuda.onnx", "../data/face_detection.onnx"},
        {"face_detection_back_256x256_barracuda.onnx", "missing.onnx"},
        {"shape_predictor_68_face_landmarks.dat",
         "/usr/share/dlib/shape_predictor_68_face_landmarks.dat"},
        {" 603432", ""},
    };
    for (const auto &c : cases)
        EXPECT_NE(create_from(replaced(c.from, c.to)), 0) << c.from << " -> " << c.to;
}

} // namespace
