// The parameter store against the recording face-SDK double: which names
// reach the beautifier, with which ids and values, and in which order.
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "beautify_param_names.h"
#include "param_test_support.h"

namespace
{

// The vocabulary as published to hosts: every name with its SDK id.
const auto &vocabulary = beautify_params_expected;

// The order in which a replay applies the whole vocabulary.
const char *const replay_order[] = {
    "BEAUTIFY_3D_APPLE_MUSLE_RATIO",
    "BEAUTIFY_3D_BRIGHT_EYE_RATIO",
    "BEAUTIFY_3D_CHIN_LENGTH_RATIO",
    "BEAUTIFY_3D_EYE_ANGLE_RATIO",
    "BEAUTIFY_3D_EYE_DISTANCE_RATIO",
    "BEAUTIFY_3D_HAIRLINE_HEIGHT_RATIO",
    "BEAUTIFY_3D_MOUTH_SIZE_RATIO",
    "BEAUTIFY_3D_NARROW_NOSE_RATIO",
    "BEAUTIFY_3D_NOSE_LENGTH_RATIO",
    "BEAUTIFY_3D_OPEN_CANTHUS_RATIO",
    "BEAUTIFY_3D_PHILTRUM_LENGTH_RATIO",
    "BEAUTIFY_3D_PROFILE_RHINOPLASTY_RATIO",
    "BEAUTIFY_3D_REMOVE_DARK_CIRCLES_RATIO",
    "BEAUTIFY_3D_REMOVE_NASOLABIAL_FOLDS_RATIO",
    "BEAUTIFY_3D_THIN_FACE_SHAPE_RATIO",
    "BEAUTIFY_3D_WHITE_TEETH_RATIO",
    "BEAUTIFY_CONTRAST_STRENGTH",
    "BEAUTIFY_DEHIGHLIGHT_STRENGTH",
    "BEAUTIFY_ENLARGE_EYE_RATIO",
    "BEAUTIFY_NARROW_FACE_STRENGTH",
    "BEAUTIFY_REDDEN_STRENGTH",
    "BEAUTIFY_ROUND_EYE_RATIO",
    "BEAUTIFY_SATURATION_STRENGTH",
    "BEAUTIFY_SHRINK_FACE_RATIO",
    "BEAUTIFY_SHRINK_JAW_RATIO",
    "BEAUTIFY_SMOOTH_MODE",
    "BEAUTIFY_SMOOTH_STRENGTH",
    "BEAUTIFY_WHITEN_STRENGTH",
};

// Linear search by exact name, giving -1 when the vocabulary has no such name. It lets the replay
// test list names alone and look up the id it expects at each position.
int32_t id_of(const std::string &name)
{
    for (const beautify_param_expected &n : vocabulary)
        if (name == n.name)
            return n.id;
    return -1;
}

// Names that are not in the vocabulary, though close to it.
const char *const outsiders[] = {
    "",
    "beautify_smooth_mode",
    "Beautify_Smooth_Mode",
    "BEAUTIFY_SMOOTH_MODE ",
    " BEAUTIFY_SMOOTH_MODE",
    "BEAUTIFY_SMOOTH_MOD",
    "BEAUTIFY_SMOOTH_MODEX",
    "BEAUTIFY_3D_APPLE_MUSCLE_RATIO",
    "BEAUTIFY_\xC3\x84PPLE",
    "SMOOTH_MODE",
};

std::vector<std::pair<int32_t, uint32_t>> applied()
{
    std::vector<std::pair<int32_t, uint32_t>> out;
    for (const recording_double::call &c :
         recording_double::calls_of(recording_double::op::beautify_setparam))
        out.emplace_back(c.param, float_bits(c.value));
    return out;
}

TEST_F(ParamStore, TableHasTheVocabularyInOrder)
{
    // Fatal on purpose: the loop below indexes both arrays up to param_name_count, so a table of
    // another length must stop here.
    ASSERT_EQ(param_name_count, 28);
    for (int i = 0; i < param_name_count; ++i) {
        EXPECT_STREQ(param_name_table[i].name, vocabulary[i].name) << "row " << i + 1;
        EXPECT_EQ(param_name_table[i].id, vocabulary[i].id) << "row " << i + 1;
    }
}

TEST_F(ParamStore, TableRowsHoldTheirRangesNeutralValuesAndModes)
{
    for (int i = 0; i < param_name_count; ++i) {
        const param_name_row &row = param_name_table[i];
        const beautify_param_expected &want = vocabulary[i];
        EXPECT_EQ(row.min_value, want.min_value) << row.name;
        EXPECT_EQ(row.max_value, want.max_value) << row.name;
        EXPECT_EQ(row.neutral, want.neutral) << row.name;
        EXPECT_EQ(row.whole, want.whole) << row.name;
    }
}

TEST_F(ParamStore, EachTableNameMakesOneCallWithItsId)
{
    recreate_beautifier();
    st_handle_t live = beautify_state.beautifier_handle;
    ASSERT_NE(live, nullptr);
    float v = 0.25f;
    for (const beautify_param_expected &n : vocabulary) {
        size_t before = recording_double::count(recording_double::op::beautify_setparam);
        beautify_set_param(n.name, v);
        std::vector<recording_double::call> sets =
            recording_double::calls_of(recording_double::op::beautify_setparam);
        ASSERT_EQ(sets.size(), before + 1) << n.name;
        EXPECT_EQ(sets.back().handle, live) << n.name;
        EXPECT_EQ(sets.back().param, n.id) << n.name;
        EXPECT_EQ(float_bits(sets.back().value), float_bits(v)) << n.name;
        EXPECT_EQ(beautify_state.param_store.at(n.name), v);
        v += 1.0f;
    }
    EXPECT_EQ(beautify_state.param_store.size(), 28u);
}

TEST_F(ParamStore, OutsidersAreStoredAndNeverApplied)
{
    beautify_set_param("BEAUTIFY_SMOOTH_MODE", 7.0f);
    recreate_beautifier();
    size_t before = recording_double::count(recording_double::op::beautify_setparam);
    ASSERT_EQ(before, 1u); // the replay of the one table name
    for (const char *name : outsiders)
        beautify_set_param(name, 3.0f);
    EXPECT_EQ(recording_double::count(recording_double::op::beautify_setparam), before);
    for (const char *name : outsiders)
        EXPECT_EQ(beautify_state.param_store.count(name), 1u) << '"' << name << '"';
    // The lower-case and blank-padded keys left the real entry untouched.
    EXPECT_EQ(beautify_state.param_store.at("BEAUTIFY_SMOOTH_MODE"), 7.0f);

    recording_double::clear_log();
    recreate_beautifier();
    EXPECT_EQ(applied(), (std::vector<std::pair<int32_t, uint32_t>>{{2, float_bits(7.0f)}}));
}

TEST_F(ParamStore, SameNameTwiceKeepsOneEntryAndReplaysTheSecondValueOnce)
{
    beautify_set_param("BEAUTIFY_WHITEN_STRENGTH", 0.1f);
    beautify_set_param("BEAUTIFY_WHITEN_STRENGTH", 0.9f);
    EXPECT_EQ(beautify_state.param_store.size(), 1u);
    EXPECT_EQ(recording_double::count(recording_double::op::beautify_setparam), 0u);
    recreate_beautifier();
    EXPECT_EQ(applied(), (std::vector<std::pair<int32_t, uint32_t>>{{4, float_bits(0.9f)}}));
}

TEST_F(ParamStore, ValuesPassBitForBit)
{
    const uint32_t quiet_nan_payload = 0x7fc12345u;
    const uint32_t signalling_nan = 0x7f800001u;
    const float values[] = {-1.0f,
                            0.0f,
                            -0.0f,
                            2.5f,
                            1000.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            bits_float(quiet_nan_payload),
                            bits_float(signalling_nan),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max()};
    // Directly to a live beautifier, one name per value.
    recreate_beautifier();
    for (size_t i = 0; i < std::size(values); ++i)
        beautify_set_param(vocabulary[i].name, values[i]);
    std::vector<recording_double::call> direct =
        recording_double::calls_of(recording_double::op::beautify_setparam);
    ASSERT_EQ(direct.size(), std::size(values));
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(float_bits(direct[i].value), float_bits(values[i])) << i;

    // And again through the replay into a new beautifier.
    recording_double::clear_log();
    recreate_beautifier();
    std::vector<recording_double::call> replayed =
        recording_double::calls_of(recording_double::op::beautify_setparam);
    ASSERT_EQ(replayed.size(), std::size(values));
    for (const recording_double::call &c : replayed) {
        size_t row = 0;
        while (vocabulary[row].id != c.param)
            ++row;
        EXPECT_EQ(float_bits(c.value), float_bits(values[row])) << vocabulary[row].name;
    }
}

TEST_F(ParamStore, ReplayAppliesTheVocabularyInByteOrderSkippingOutsiders)
{
    // Set in table order, interleaved with outsiders.
    for (size_t i = 0; i < std::size(vocabulary); ++i) {
        beautify_set_param(vocabulary[i].name, static_cast<float>(vocabulary[i].id));
        beautify_set_param(outsiders[i % std::size(outsiders)], -5.0f);
    }
    EXPECT_EQ(recording_double::count(recording_double::op::beautify_setparam), 0u);
    recreate_beautifier();
    std::vector<recording_double::call> sets =
        recording_double::calls_of(recording_double::op::beautify_setparam);
    ASSERT_EQ(sets.size(), std::size(replay_order));
    for (size_t i = 0; i < std::size(replay_order); ++i) {
        EXPECT_EQ(sets[i].param, id_of(replay_order[i])) << i << ": " << replay_order[i];
        EXPECT_EQ(sets[i].value, static_cast<float>(id_of(replay_order[i])));
        EXPECT_EQ(sets[i].handle, beautify_state.beautifier_handle);
    }
    // A replay leaves the store as it was.
    EXPECT_EQ(beautify_state.param_store.size(), 28u + std::size(outsiders));
}

// Compared as signed chars, byte 0x80 would be -128 and sort before 0x01. As unsigned it is 128
// and follows 0x7f. A prefix sorts before its extensions, and upper case before lower, as B is
// 0x42 and a is 0x61.
TEST_F(ParamStore, KeysOrderAsUnsignedBytes)
{
    const char *const given[] = {"B", "A\x80", "A\x7f", "A", "", "a", "A\xff", "A\x01"};
    for (const char *k : given)
        beautify_set_param(k, 1.0f);
    std::vector<std::string> keys;
    for (const auto &e : beautify_state.param_store)
        keys.push_back(e.first);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"", "A", "A\x01", "A\x7f", "A\x80", "A\xff", "B", "a"}));
}

TEST_F(ParamStore, ValuesSetWithoutBeautifierWaitForTheNextOne)
{
    beautify_set_param("BEAUTIFY_SMOOTH_STRENGTH", 0.5f);
    beautify_set_param("BEAUTIFY_3D_WHITE_TEETH_RATIO", 0.75f);
    beautify_set_param("BEAUTIFY_SMOOTH_MODE", 1.0f);
    EXPECT_EQ(recording_double::count(recording_double::op::beautify_setparam), 0u);

    recreate_beautifier();
    EXPECT_EQ(applied(),
              (std::vector<std::pair<int32_t, uint32_t>>{
                  {34, float_bits(0.75f)}, {2, float_bits(1.0f)}, {3, float_bits(0.5f)}}));

    // Once the beautifier is released, values are only stored again.
    release_beautifier();
    recording_double::clear_log();
    beautify_set_param("BEAUTIFY_SMOOTH_MODE", 2.0f);
    EXPECT_EQ(recording_double::count(recording_double::op::beautify_setparam), 0u);
    EXPECT_EQ(beautify_state.param_store.at("BEAUTIFY_SMOOTH_MODE"), 2.0f);
}

TEST_F(ParamStore, ApplyWithoutBeautifierDoesNothing)
{
    apply_param("BEAUTIFY_SMOOTH_MODE", 1.0f);
    EXPECT_EQ(recording_double::calls().size(), 0u);
}

TEST_F(ParamStore, NullNameIsIgnored)
{
    beautify_set_param("BEAUTIFY_SMOOTH_MODE", 1.0f);
    recreate_beautifier();
    size_t before = recording_double::calls().size();
    beautify_set_param(nullptr, 4.0f);
    EXPECT_EQ(recording_double::calls().size(), before);
    EXPECT_EQ(beautify_state.param_store.size(), 1u);
    // The lock was not left held.
    EXPECT_EQ(pthread_mutex_trylock(&beautify_state.param_lock), 0);
    pthread_mutex_unlock(&beautify_state.param_lock);
}

TEST_F(ParamStore, RefusedValueStaysStoredAndIsOfferedAgain)
{
    recording_double::script_results(recording_double::op::beautify_setparam, {-3});
    recreate_beautifier();
    beautify_set_param("BEAUTIFY_REDDEN_STRENGTH", 0.3f);
    EXPECT_EQ(recording_double::calls_of(recording_double::op::beautify_setparam).at(0).result, -3);
    recreate_beautifier();
    std::vector<recording_double::call> sets =
        recording_double::calls_of(recording_double::op::beautify_setparam);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[1].param, 1);
    EXPECT_EQ(sets[1].value, 0.3f);
}

} // namespace
