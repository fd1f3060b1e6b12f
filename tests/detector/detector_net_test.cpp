// The detection networks as we run them, against OpenCV's dnn module on the
// original ONNX files: the four raw outputs (scores and boxes) of both
// networks, with every kernel set this processor runs, on noise and on a
// real photograph; and packed files that are damaged in every field are
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detector_format.h"
#include "detector_net.h"

namespace
{

// Runs both packed networks and compares their four outputs with OpenCV's dnn on the matching ONNX
// files, checks that runs over part of the input equal full runs, and feeds the loader damaged
// copies of a packed file. The two comparison tests share inputs_for and follow one order: fill
// the buffer from detector_net_input, run, then read detector_net_output. The DamagedNet fixture
// keeps one good file in memory, and its cases write changed copies to a single temporary path and
// try to load them. The order of these names matters, since name o is compared with output index
// o.
const char *const output_names[] = {"Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"};

// Tolerance: float sums in another order (and with fused multiply-adds). OpenCV's
// own order depends on the instruction set it picks at run time, so its outputs
// move by a few parts in 10^5 from one processor to another.
constexpr float absolute_tolerance = 2e-4f;
constexpr float relative_tolerance = 1e-4f;

// side is the width and height of the square input; it sizes the generated inputs and must equal
// what the packed file itself reports.
struct network_case {
    const char *onnx, *packed;
    int side;
};

// DamagedNet takes entry 0 as its undamaged file.
const network_case networks[] = {
    {GLOWCAM_DETECTOR_ONNX, GLOWCAM_PLUGIN_DATA "/blazeface_back_256.bin", 256},
    {GLOWCAM_VERIFIER_ONNX, GLOWCAM_PLUGIN_DATA "/blazeface_front_128.bin", 128},
};

// Sets that detector_net_choose turns down are passed over, so a processor that has only one of
// them can still pass.
const char *const kernel_sets[] = {"baseline", "avx2", "avx512"};

// Grey inputs in [-1, 1]: uniform noise, and a photograph squeezed to the
// network's side as the detector's canvas would hold it.
std::vector<std::vector<float>> inputs_for(int side)
{
    std::vector<std::vector<float>> inputs;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> v(size_t(side) * side);
    for (float &x : v)
        x = noise(rng);
    // The list takes a copy, so v can be refilled with the photograph. AreaRunsMatchFullRuns
    // relies on the noise being element 0.
    inputs.push_back(v);
    const cv::Mat photo =
        cv::imread(std::string(GLOWCAM_SOURCE_DIR) + "/testdata/face-api/sample1.jpg");
    // An ASSERT needs a function returning void, so a missing photograph is recorded as a failure
    // here and the noise is still returned.
    EXPECT_FALSE(photo.empty());
    if (!photo.empty()) {
        cv::Mat grey, small;
        cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
        cv::resize(grey, small, cv::Size(side, side), 0, 0, cv::INTER_AREA);
        // Maps 0 to -1 and 255 to 1; a mid grey of 128 becomes about 0.004.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                v[size_t(y) * side + x] = small.at<uint8_t>(y, x) * (2.0f / 255.0f) - 1.0f;
        inputs.push_back(v);
    }
    return inputs;
}

// The ONNX networks take three channels where ours take one, so each grey value is written three
// times: pixel i fills floats 3i to 3i + 2. grey must hold exactly side * side values, or the loop
// would run past the blob or leave part of it unset.
std::vector<cv::Mat> reference_outputs(cv::dnn::Net &net, const std::vector<float> &grey, int side)
{
    const int dims[] = {1, side, side, 3};
    cv::Mat blob(4, dims, CV_32F);
    float *b = blob.ptr<float>();
    for (size_t i = 0; i < grey.size(); ++i)
        b[3 * i] = b[3 * i + 1] = b[3 * i + 2] = grey[i];
    net.setInput(blob);
    std::vector<cv::Mat> outs;
    // The outputs come back in the order of the names asked for, which lets the caller pair them
    // by index.
    net.forward(outs, std::vector<cv::String>(std::begin(output_names), std::end(output_names)));
    return outs;
}

TEST(DetectorNet, OutputsMatchOpenCvOnTheOnnxNetworks)
{
    // This setting holds for the whole process and is not put back afterwards.
    cv::setNumThreads(1);
    for (const network_case &nc : networks) {
        cv::dnn::Net reference = cv::dnn::readNetFromONNX(nc.onnx);
        ASSERT_FALSE(reference.empty()) << nc.onnx;
        detector_net *net = detector_net_load(nc.packed);
        ASSERT_NE(net, nullptr) << nc.packed;
        // Checked before any input is copied: a network with a smaller side would have its input
        // buffer overrun.
        ASSERT_EQ(detector_net_side(net), nc.side);
        int tried = 0;
        for (const std::vector<float> &input : inputs_for(nc.side)) {
            const std::vector<cv::Mat> expected = reference_outputs(reference, input, nc.side);
            ASSERT_EQ(expected.size(), 4u);
            for (const char *kernels : kernel_sets) {
                if (!detector_net_choose(net, kernels))
                    continue;
                ++tried;
                // The input is copied in again for each kernel set, so nothing depends on a run
                // leaving its input buffer intact.
                std::copy(input.begin(), input.end(), detector_net_input(net));
                detector_net_run(net);
                for (int o = 0; o < 4; ++o) {
                    int count = 0;
                    const float *got = detector_net_output(net, o, &count);
                    // Equal counts keep the loop below inside both arrays; total() multiplies all
                    // dimensions, so the shapes themselves may differ.
                    ASSERT_EQ(static_cast<size_t>(count), expected[o].total());
                    const float *want = expected[o].ptr<float>();
                    int wrong = 0;
                    for (int i = 0; i < count; ++i) {
                        // The absolute part governs near zero and the relative part for large
                        // values: an expected 0 allows 0.0002, an expected 50 allows 0.0002 +
                        // 0.005 = 0.0052.
                        const float limit =
                            absolute_tolerance + relative_tolerance * std::fabs(want[i]);
                        // Written as a negated "within the limit" so that a NaN, for which every
                        // comparison is false, counts as wrong. The increment happens only on a
                        // mismatch: the first three are printed in full and the rest just counted.
                        if (!(std::fabs(got[i] - want[i]) <= limit) && wrong++ < 3)
                            ADD_FAILURE()
                                << nc.packed << " kernels " << kernels << " output " << o
                                << " value " << i << ": " << got[i] << " against " << want[i];
                    }
                    EXPECT_EQ(wrong, 0) << nc.packed << " kernels " << kernels << " output " << o;
                }
            }
        }
        // tried grows once per input and kernel set, so it reaches 6 when all three sets run.
        EXPECT_GE(tried, 2) << "the baseline kernels at least, on both inputs";
        // Valid indices are 0 to 3. One past either end must give null, here also with no place to
        // store a count.
        EXPECT_EQ(detector_net_output(net, 4, nullptr), nullptr);
        EXPECT_EQ(detector_net_output(net, -1, nullptr), nullptr);
        EXPECT_FALSE(detector_net_choose(net, "sse9"));
        detector_net_free(net);
    }
}

// A letterboxed input run over its picture's rows (or rectangle) alone gives
// exactly the full run's outputs, also after runs whose pictures reached
// other rows and columns.
TEST(DetectorNet, AreaRunsMatchFullRuns)
{
    for (const network_case &nc : networks) {
        // `net` only ever runs over its pictures, `full` over the whole input.
        detector_net *net = detector_net_load(nc.packed);
        // Two instances are needed because a full run on net would refresh the rows and columns
        // that its area runs leave alone, hiding stale values from an earlier area.
        detector_net *full = detector_net_load(nc.packed);
        ASSERT_NE(net, nullptr);
        ASSERT_NE(full, nullptr);
        const std::vector<float> noise = inputs_for(nc.side)[0];
        const int side = nc.side;
        // Rectangles first (a portrait picture, a crop at a corner, one
        // column, one reaching past the input's sides), while the columns
        // around them still hold what a blank input gives; then whole rows
        // (by detector_net_run_rows).
        const struct {
            // The ends are exclusive, and the values may lie outside the input.
            int first_row, end_row, first_col, end_col;
            bool rows_only;
        } areas[] = {
            {0, side, side / 4, side * 3 / 4, false},
            {0, side / 3, side - 7, side, false},
            {side / 2, side, side / 2, side / 2 + 1, false},
            {-5, side / 2, side / 3, side + 9, false},
            {side / 4, side * 3 / 4, 0, side, true},
            {0, side / 2, 0, side, true},
            {side / 3, side / 3 + 5, 0, side, true},
            {side - 3, side, 0, side, true},
            {0, 0, 0, side, true},
            {0, side, 0, side, true},
        };
        for (const auto &a : areas) {
            // Only the test's own picture is clamped; the run gets the raw numbers. With side 256,
            // the area from -5 to side / 2 and side / 3 to side + 9 fills rows 0 to 127 and
            // columns 85 to 255.
            const int y0 = std::max(0, a.first_row), y1 = std::min(side, a.end_row);
            const int x0 = std::max(0, a.first_col), x1 = std::min(side, a.end_col);
            // Everything outside the picture must hold the blank value, since an area run can
            // equal a full run only if the skipped part is truly blank. The area with no rows
            // leaves the whole input blank.
            std::vector<float> input(size_t(side) * side, detector_blank_input);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    input[size_t(y) * side + x] = noise[size_t(y) * side + x];
            std::copy(input.begin(), input.end(), detector_net_input(net));
            if (a.rows_only)
                detector_net_run_rows(net, a.first_row, a.end_row);
            else
                detector_net_run_area(net, a.first_row, a.end_row, a.first_col, a.end_col);
            std::vector<std::vector<float>> area_run;
            for (int o = 0; o < 4; ++o) {
                int count = 0;
                const float *v = detector_net_output(net, o, &count);
                area_run.emplace_back(v, v + count);
            }
            std::copy(input.begin(), input.end(), detector_net_input(full));
            detector_net_run(full);
            for (int o = 0; o < 4; ++o) {
                int count = 0;
                const float *v = detector_net_output(full, o, &count);
                // Exact equality, with no tolerance. The comparison walks the full run's count,
                // which fits area_run because both instances load the same file.
                EXPECT_TRUE(std::equal(v, v + count, area_run[o].begin()))
                    << nc.packed << " rows " << a.first_row << ".." << a.end_row << " columns "
                    << a.first_col << ".." << a.end_col << " output " << o;
            }
        }
        detector_net_free(net);
        detector_net_free(full);
    }
}

// A file that cannot be opened gives an empty string, which the size check in SetUp then catches.
std::string read_bytes(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DamagedNet : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        good_ = read_bytes(networks[0].packed);
        // A fatal failure here keeps the test body from running, so the offsets used below never
        // index an empty string.
        ASSERT_GT(good_.size(), 1000u);
        path_ = ::testing::TempDir() + "detector_net_test.bin";
    }
    void TearDown() override { std::remove(path_.c_str()); }

    bool loads(const std::string &bytes)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the loader opens the file.
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
        detector_net *net = detector_net_load(path_.c_str());
        // Also reached with null whenever a file is refused, so detector_net_free has to accept
        // null.
        detector_net_free(net);
        return net != nullptr;
    }

    // The file with the u32 at `offset` replaced.
    std::string with_word(size_t offset, uint32_t value)
    {
        std::string s = good_;
        // Lowest byte first: 0x01020304 is stored as 04 03 02 01. The caller keeps offset + 4
        // within the file.
        for (int i = 0; i < 4; ++i)
            s[offset + i] = static_cast<char>(value >> (8 * i));
        return s;
    }

    uint32_t word(size_t offset) const
    {
        uint32_t v = 0;
        // The step through uint8_t stops sign extension: where char is signed, a byte of 0x80
        // would otherwise widen to 0xffffff80 and spoil the higher bytes.
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(static_cast<uint8_t>(good_[offset + i])) << (8 * i);
        return v;
    }

    std::string good_, path_;
};

constexpr size_t magic_bytes = sizeof detector_file_magic;
// Three u32 fields follow the magic, and the tensor shapes start right after them.
constexpr size_t version_at = magic_bytes, tensors_at = magic_bytes + 4, ops_at = magic_bytes + 8;
constexpr size_t shapes_at = magic_bytes + 12;

TEST_F(DamagedNet, CopyLoads)
{
    // Shows that writing and reloading the bytes works, so that refusals in the other tests come
    // from the damage.
    EXPECT_TRUE(loads(good_));
    EXPECT_EQ(detector_net_load("/nonexistent/net.bin"), nullptr);
    EXPECT_EQ(detector_net_load(nullptr), nullptr);
}

TEST_F(DamagedNet, TruncatedOrExtendedFilesAreRefused)
{
    EXPECT_FALSE(loads(""));
    // The cuts fall in the header, the tables, the middle of the file and its last bytes; the cut
    // of 5 removes the four-byte end mark and one byte before it.
    for (size_t n : {size_t(4), magic_bytes, shapes_at, shapes_at + 100, good_.size() / 2,
                     good_.size() - 5, good_.size() - 1})
        EXPECT_FALSE(loads(good_.substr(0, n))) << "first " << n << " bytes";
    EXPECT_FALSE(loads(good_ + std::string(1, '\0')));
    EXPECT_FALSE(loads(good_ + good_));
}

TEST_F(DamagedNet, WrongHeaderAndShapesAreRefused)
{
    const uint32_t tensors = word(tensors_at), ops = word(ops_at);
    // Each tensor takes 12 bytes, three u32 with the height first and the channels last; the
    // operations follow, op_field_count words each.
    const size_t ops_start = shapes_at + size_t(tensors) * 12;
    const size_t first_op = ops_start, second_op = ops_start + op_field_count * 4;
    std::string bad_magic = good_;
    bad_magic[0] = 'g';
    // Each case damages one thing and leaves the rest as it was. The second operation serves rules
    // that need an earlier one: "output written twice" gives it the first operation's output
    // index.
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"magic", bad_magic},
        {"version", with_word(version_at, detector_file_version + 1)},
        {"no tensors", with_word(tensors_at, 0)},
        {"tensor count", with_word(tensors_at, tensors + 1)},
        {"huge tensor count", with_word(tensors_at, 0xffffffffu)},
        {"no operations", with_word(ops_at, 0)},
        {"operation count", with_word(ops_at, ops - 1)},
        {"huge operation count", with_word(ops_at, 0x7fffffffu)},
        {"input not square", with_word(shapes_at, word(shapes_at) + 1)},
        {"huge input", with_word(shapes_at, 1u << 20)},
        {"empty tensor", with_word(shapes_at + 12 + 8, 0)},
        {"channel count", with_word(shapes_at + 12 + 8, word(shapes_at + 12 + 8) + 1)},
        {"tensor height", with_word(shapes_at + 12, word(shapes_at + 12) + 1)},
        {"kind", with_word(first_op + op_field_kind * 4, 9)},
        {"relu flag", with_word(first_op + op_field_relu * 4, 2)},
        {"input index", with_word(first_op + op_field_input * 4, tensors)},
        {"input not yet written", with_word(first_op + op_field_input * 4, 2)},
        {"output is the input", with_word(first_op + op_field_output * 4, 0)},
        {"output index", with_word(first_op + op_field_output * 4, tensors)},
        {"output written twice",
         with_word(second_op + op_field_output * 4, word(first_op + op_field_output * 4))},
        {"residual index", with_word(second_op + op_field_residual * 4, tensors + 5)},
        {"kernel", with_word(first_op + op_field_kernel * 4, 3)},
        {"huge kernel", with_word(first_op + op_field_kernel * 4, 0xffffu)},
        {"stride", with_word(first_op + op_field_stride * 4, 1)},
        {"no stride", with_word(first_op + op_field_stride * 4, 0)},
        {"padding", with_word(first_op + op_field_pad_top * 4, 4)},
        {"huge padding", with_word(first_op + op_field_pad_left * 4, 0x80000000u)},
        {"end mark", good_.substr(0, good_.size() - 4) + std::string("END!", 4)},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(loads(c.bytes)) << c.what;
}

} // namespace
