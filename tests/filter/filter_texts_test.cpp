// The filter's text keys against its locale file: every key the filter
// looks up is in en-US.ini, every entry there is one the filter looks up,
// and the parameters' descriptions are the parameter table's own lines.
#include <cctype>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "filter_texts.h"
#include "locale_file.h"
#include "param_table.h"

namespace
{

const locale_file &en_us()
{
    static const locale_file file = locale_file_read(GLOWCAM_FILTER_LOCALE "/en-US.ini");
    return file;
}

TEST(FilterTexts, EveryKeyTheFilterLooksUpHasItsText)
{
    ASSERT_TRUE(en_us().read);
    for (const std::string &key : filter_text_all_keys()) {
        const std::string *text = locale_text(en_us(), key);
        ASSERT_NE(text, nullptr) << key << " is not in en-US.ini";
        EXPECT_FALSE(text->empty()) << key;
    }
}

TEST(FilterTexts, EveryParameterHasItsLabelAndDescription)
{
    for (const param_name_row &row : param_name_table) {
        const std::string *label = locale_text(en_us(), param_label_key(row));
        const std::string *description = locale_text(en_us(), param_description_key(row));
        ASSERT_NE(label, nullptr) << row.name;
        ASSERT_NE(description, nullptr) << row.name;
        EXPECT_NE(*label, row.name) << "a label for people, not the key";
        // The table's line, as a sentence.
        std::string what = row.what;
        what[0] = char(std::toupper(static_cast<unsigned char>(what[0])));
        EXPECT_EQ(*description, what) << row.name;
    }
}

TEST(FilterTexts, EveryEntryIsOneTheFilterLooksUpAndNoneTwice)
{
    std::set<std::string> used;
    for (const std::string &key : filter_text_all_keys())
        EXPECT_TRUE(used.insert(locale_key_upper(key)).second) << key << " made twice";
    std::set<std::string> seen;
    for (const auto &entry : en_us().entries) {
        EXPECT_EQ(used.count(locale_key_upper(entry.first)), 1u)
            << entry.first << " is looked up by nothing";
        EXPECT_TRUE(seen.insert(locale_key_upper(entry.first)).second)
            << entry.first << " twice (libobs ignores case)";
    }
}

// Each problem the engine's diagnosis finds has a text of its own, which
// says in en-US what the glowcam command says in its own English.
TEST(FilterTexts, EveryDiagnosisProblemHasItsOwnTextWordedAsTheCommandWordsIt)
{
    EXPECT_EQ(filter_text_of_problem(engine_problem_none), filter_text_count);
    EXPECT_EQ(engine_problem_english({}), "");
    std::set<int> texts;
    for (int k = engine_problem_none + 1; k < engine_problem_kind_count; ++k) {
        const engine_problem problem = {engine_problem_kind(k), "FIRST", "SECOND"};
        const filter_text which = filter_text_of_problem(problem.kind);
        ASSERT_NE(which, filter_text_count) << k;
        EXPECT_TRUE(texts.insert(which).second) << filter_text_keys[which] << " twice";
        const std::string *text = locale_text(en_us(), filter_text_keys[which]);
        ASSERT_NE(text, nullptr) << filter_text_keys[which];
        EXPECT_EQ(filter_text_fill(text->c_str(), problem.first, problem.second),
                  engine_problem_english(problem))
            << filter_text_keys[which];
    }
}

TEST(FilterTexts, FillReplacesThePlaceholdersAndNothingElse)
{
    EXPECT_EQ(filter_text_fill("%1 for their format %2", "3", "I010"), "3 for their format I010");
    EXPECT_EQ(filter_text_fill("100% %4 %", "x"), "100% %4 %");
    EXPECT_EQ(filter_text_fill("%3 %2 %1", "a", "b", "c"), "c b a");
    EXPECT_EQ(filter_text_fill("%1%1", "ab"), "abab");
}

} // namespace
