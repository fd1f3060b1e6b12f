// Tracker creation against the shipped model file and against broken ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "face_sdk.h"
#include "test_platform.h"

namespace
{

// Checks which model files st_mobile_human_action_create accepts and which it refuses with a
// nonzero code. BadModel gives each test a fresh folder of links to the networks and the shipped
// model text in good_; a test alters that text or swaps a linked file, and create_from writes the
// model and tries it. A linked file must be removed before new bytes are written to its path, or
// the write would go through the link into the shipped network. The landmark test lists the size
// and digest of its own bytes, so that only their contents can cause a refusal.
constexpr uint32_t video_mode = ST_TRACKER_CONFIG_VIDEO;

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The model file's digest: 64-bit FNV-1a over 8-byte little-endian words
// (the last one zero-padded), then over the length, in 16 hex digits.
std::string digest_of(const std::string &bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < bytes.size(); i += 8) {
        // Zeroed on each round, so a short last word is padded: of 10 bytes, the second round
        // copies 2 and leaves 6 zeros.
        unsigned char word[8] = {};
        std::memcpy(word, bytes.data() + i, std::min<size_t>(8, bytes.size() - i));
        // Built from byte 7 down, so byte 0 ends up lowest whatever the host's byte order: bytes
        // 01 02 and six zeros give 0x0201.
        uint64_t w = 0;
        for (int k = 7; k >= 0; --k)
            w = w << 8 | word[k];
        h = (h ^ w) * 1099511628211ull;
    }
    // The length separates inputs that padding makes alike, such as "a" and "a" followed by a zero
    // byte.
    h = (h ^ bytes.size()) * 1099511628211ull;
    char text[17];
    // Leading zeros are kept, so the text has 16 digits for every hash; create_with relies on that
    // width when it replaces a digest.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

bool made_link(const std::string &target, const std::string &link)
{
    // The error_code overload returns a failure instead of throwing it. A link path that already
    // exists is such a failure.
    std::error_code failed;
    std::filesystem::create_symlink(target, link, failed);
    return !failed;
}

std::string folder_of(const std::string &path)
{
    // Keeps the trailing slash, so a file name can be appended directly. Without a slash, npos + 1
    // wraps to 0 and the result is empty.
    return path.substr(0, path.rfind('/') + 1);
}

// A folder with links to the shipped networks, where broken model files
// are written beside them.
class BadModel : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir_ = test_make_unique_folder("/tmp/glowcam-model-");
        ASSERT_FALSE(dir_.empty());
        // A symbolic link stores its target as written, so GLOWCAM_MODEL_PATH has to be absolute:
        // a relative target would be looked up from dir_.
        const std::string data = folder_of(GLOWCAM_MODEL_PATH);
        for (const char *f :
             {"blazeface_back_256.bin", "blazeface_front_128.bin", "landmarks_68.bin"})
            ASSERT_TRUE(made_link(data + f, dir_ + "/" + f));
        good_ = read_text(GLOWCAM_MODEL_PATH);
        ASSERT_FALSE(good_.empty());
    }
    void TearDown() override
    {
        std::error_code failed;
        // remove_all deletes the links themselves and does not follow them, so the shipped
        // networks stay.
        std::filesystem::remove_all(dir_, failed);
        ASSERT_FALSE(failed);
    }

    // Writes `text` as a model file and tries to create a tracker from it.
    st_result_t create_from(const std::string &text)
    {
        const std::string path = dir_ + "/test.model";
        // The temporary stream is closed at the end of this statement, so the whole text is in the
        // file before the tracker opens it. Each call overwrites the previous model.
        std::ofstream(path, std::ios::binary) << text;
        // A non-null start value shows that a refused call really writes null to the handle,
        // rather than leaving it alone.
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
        // Only the first occurrence is replaced. A text that is not found is named in the failure,
        // and replace then throws for the position npos, so an outdated case cannot pass
        // unnoticed.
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
    // Destroying null has to be harmless, so callers may destroy a handle whose creation failed.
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
    // The baseline for the other BadModel tests: the links and the written copy work, so a refusal
    // there comes from the change made.
    EXPECT_EQ(create_from(good_), 0);
}

TEST_F(BadModel, EmptyAndTruncatedFilesAreRefused)
{
    EXPECT_NE(create_from(""), 0);
    // Steps of 7 keep the number of creations down while cutting at varied places within lines.
    // The cut of just the last byte may fall between steps, so it has its own check below.
    for (size_t n = 1; n < good_.size(); n += 7)
        EXPECT_NE(create_from(good_.substr(0, n)), 0) << "first " << n << " bytes";
    EXPECT_NE(create_from(good_.substr(0, good_.size() - 1)), 0) << "no final newline";
}

TEST_F(BadModel, ForeignFilesAreRefused)
{
    EXPECT_NE(create_from(std::string(64, '\0')), 0);
    EXPECT_NE(create_from(read_text(folder_of(GLOWCAM_MODEL_PATH) + "blazeface_back_256.bin")), 0);
    EXPECT_NE(create_from("\x89PNG\r\n\x1a\n"), 0);
    // A complete model followed by more text is refused too, so a reader that stops after the last
    // expected line would fail here.
    EXPECT_NE(create_from(good_ + good_), 0);
    EXPECT_NE(create_from(good_ + "extra\n"), 0);
    EXPECT_NE(create_from(std::string(5000, 'a') + "\n"), 0);
}

TEST_F(BadModel, WrongFieldsAreRefused)
{
    // Each pair changes one detail: a keyword, a version, a number off by one or malformed, a file
    // name with a folder in it, a digest in capitals. Replacing "landmarks_68.bin " puts a 1 in
    // front of the size, and " 549044 0" glues a zero to the field that follows.
    const struct {
        const char *from, *to;
    } cases[] = {
        {"glowcam-face-model", "glowcam-face-modeL"},
        {"version 1", "version 2"},
        {"detector blazeface", "detector haar"},
        {"landmarks glowcam-ert-68", "landmarks dlib-ibug-68"},
        {"detector ", "landmarks "},
        {"verifier blazeface-front-128", "verifier blazeface-back-256"},
        {"407852", "407853"},
        {"549044", "549043"},
        {"549044", "-549044"},
        {"549044", "5490o4"},
        {"landmarks_68.bin ", "landmarks_68.bin 1"},
        {"blazeface_back_256.bin", "../data/blazeface_back_256.bin"},
        {"blazeface_back_256.bin", "missing.bin"},
        {"landmarks_68.bin", "/tmp/landmarks_68.bin"},
        {" 549044", ""},
        {" 549044 ", " 549044 0"},
        {" d5b95d1078679ad2", " d5b95d1078679ad3"},
        {" d5b95d1078679ad2", " D5B95D1078679AD2"},
        {" d5b95d1078679ad2", ""},
    };
    for (const auto &c : cases)
        EXPECT_NE(create_from(replaced(c.from, c.to)), 0) << c.from << " -> " << c.to;
}

// A network altered in place, size unchanged: its digest no longer matches.
TEST_F(BadModel, DamagedNetworksAreRefused)
{
    for (const char *name : {"blazeface_back_256.bin", "blazeface_front_128.bin"}) {
        const std::string good = read_text(folder_of(GLOWCAM_MODEL_PATH) + name);
        ASSERT_FALSE(good.empty()) << name;
        const std::string path = dir_ + "/" + name;
        for (size_t at : {size_t(0), good.size() / 2}) {
            std::string bad = good;
            // Overwrites up to 4096 bytes and stops at the end of a shorter file, so the size
            // stays as listed.
            for (size_t i = at; i < std::min(bad.size(), at + 4096); ++i)
                bad[i] = static_cast<char>(i * 131 + 7);
            // Removes the link, not its target; opening the path for writing without this would
            // overwrite the shipped network.
            std::remove(path.c_str());
            std::ofstream(path, std::ios::binary) << bad;
            EXPECT_NE(create_from(good_), 0) << name << " damaged at " << at;
        }
        std::remove(path.c_str());
        // Puts the link back, so that the next network is the only damaged file in its round.
        ASSERT_TRUE(made_link(folder_of(GLOWCAM_MODEL_PATH) + name, path));
    }
}

// A small landmark file of valid layout: one cascade level with two
// feature pixels and one tree of one split.
std::string tiny_landmark_file()
{
    // The length is passed because the magic ends in a zero byte, which a plain C string
    // conversion would drop.
    std::string f("GCLMK68\0", 8);
    auto u32 = [&](uint32_t v) { f.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.append(reinterpret_cast<const char *>(&v), 2); };
    auto f32 = [&](float v) { f.append(reinterpret_cast<const char *>(&v), 4); };
    u32(1);  // version
    u32(68); // points
    u32(1);  // levels
    // The mean shape, two coordinates for each of 68 points, running from 0.3 to 0.3 + 0.004 * 135
    // = 0.84.
    for (int i = 0; i < 136; ++i)
        f32(0.3f + 0.004f * static_cast<float>(i));
    u32(2);     // feature pixels
    u32(1);     // trees
    u32(1);     // splits per tree
    f32(1e-4f); // leaf step
    // A feature pixel takes 10 bytes: the index of its anchor point and two float offsets.
    u16(30), f32(0.01f), f32(-0.02f);
    u16(8), f32(-0.03f), f32(0.0f);
    u16(0), u16(1), f32(12.0f);
    // One split has two outcomes, hence two leaves of 136 values. The cast wraps negatives, so -1
    // is stored as 65535, the 16-bit pattern of -1.
    for (int leaf = 0; leaf < 2; ++leaf)
        for (int i = 0; i < 136; ++i)
            u16(static_cast<uint16_t>(leaf == 0 ? i : -i));
    f.append("END\0", 4);
    return f;
}

// Offsets into tiny_landmark_file().
constexpr size_t tiny_level0 = 8 + 12 + 136 * 4;
// A level opens with three counts and the leaf step, 16 bytes, which puts the first anchor at 564
// + 16 = 580.
constexpr size_t tiny_anchor0 = tiny_level0 + 16;
constexpr size_t tiny_split0 = tiny_anchor0 + 2 * 10;

// A landmark file listed with its own size and digest, so that its contents
// are what is checked: the tracker reads and refuses damaged ones without
// crashing.
TEST_F(BadModel, DamagedLandmarkFilesAreRefused)
{
    const std::string path = dir_ + "/landmarks_68.bin";
    const std::string real = folder_of(GLOWCAM_MODEL_PATH) + "landmarks_68.bin";
    const std::string real_entry =
        "landmarks_68.bin " + std::to_string(read_text(real).size()) + " ";
    const size_t at = good_.find(real_entry);
    ASSERT_NE(at, std::string::npos);
    auto create_with = [&](const std::string &bytes) {
        std::remove(path.c_str());
        std::ofstream(path, std::ios::binary) << bytes;
        std::string model = good_;
        // Covers the name, the size, the space and the 16 digest digits, so the rest of the model
        // text stays as shipped.
        model.replace(at, real_entry.size() + 16,
                      "landmarks_68.bin " + std::to_string(bytes.size()) + " " + digest_of(bytes));
        return create_from(model);
    };
    const std::string tiny = tiny_landmark_file();
    EXPECT_EQ(create_with(tiny), 0) << "the undamaged small file";
    // Overwrites as many bytes as it is given, so the file keeps its length and later offsets
    // still hold.
    auto with = [&](size_t offset, const std::string &bytes) {
        std::string s = tiny;
        return s.replace(offset, bytes.size(), bytes);
    };
    // Strings with zero bytes carry an explicit length. The bytes 00 00 c0 7f are a little-endian
    // float NaN; 0x44 is 68, one past the last point 67; split index 2 is one past the two
    // features 0 and 1.
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"truncated", tiny.substr(0, tiny.size() / 2)},
        {"no end mark", tiny.substr(0, tiny.size() - 4)},
        {"trailing byte", tiny + "x"},
        {"foreign magic", with(0, "GCLMK67")},
        {"version 2", with(8, std::string("\2\0\0\0", 4))},
        {"5 points", with(12, std::string("\5\0\0\0", 4))},
        {"no levels", with(16, std::string(4, '\0'))},
        {"two levels, one there", with(16, std::string("\2\0\0\0", 4))},
        {"huge level count", with(16, std::string(4, '\xff'))},
        {"huge feature count", with(tiny_level0, std::string(4, '\xff'))},
        {"no trees", with(tiny_level0 + 4, std::string(4, '\0'))},
        {"leaf step not a number", with(tiny_level0 + 12, std::string("\0\0\xc0\x7f", 4))},
        {"anchor beyond the points", with(tiny_anchor0, std::string("\x44\0", 2))},
        {"split beyond the features", with(tiny_split0, std::string("\2\0", 2))},
        {"mean shape not a number", with(20, std::string("\0\0\xc0\x7f", 4))},
    };
    for (const auto &c : cases)
        EXPECT_NE(create_with(c.bytes), 0) << c.what;
}

} // namespace
