// The text of the databases: how sections are written and read back, and
// the one number rule.
#include "db/IniText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(IniText, SectionsAreWrittenAsTheDatabasesHaveThemAndReadBackWhole) {
    db::IniWriter ini;
    // The empty name writes no header, so its lines stand before the first bracketed one.
    ini.section("");
    ini.line("Note", "before every section");
    ini.section("3106012");
    // The LL suffix selects the integer form, written as 100; a double gets six decimals.
    ini.line("Line", 100LL);
    ini.line("LevelCorrection", 1.5);
    ini.line("LevelCorrection", -0.25);
    ini.section("010011");
    ini.line("Model", "Summilux-M 1:1.4/35");
    EXPECT_EQ(ini.text(),
              "Note = before every section\n"
              "\n\n[3106012]\n"
              "Line = 100\n"
              "LevelCorrection = 1.500000\n"
              "LevelCorrection = -0.250000\n"
              "\n\n[010011]\n"
              "Model = Summilux-M 1:1.4/35\n");

    const std::vector<db::IniSection> sections = db::readIniSections(bytesOf(ini.text()));
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].name, "");
    EXPECT_EQ(sections[1].name, "3106012");
    // The repeated key keeps both its lines, in their order, and values stay text.
    EXPECT_EQ(sections[1].lines, (std::vector<std::pair<std::string, std::string>>{
                                     {"Line", "100"}, {"LevelCorrection", "1.500000"}, {"LevelCorrection", "-0.250000"}}));
    ASSERT_NE(sections[2].onlyValue("Model"), nullptr);
    EXPECT_EQ(*sections[2].onlyValue("Model"), "Summilux-M 1:1.4/35");
    EXPECT_EQ(sections[1].onlyValue("LevelCorrection"), nullptr) << "two lines are not one value";

    // Written again, the sections give the same text.
    db::IniWriter again;
    // Values are passed on as the text that was read, so no number is formatted a second time.
    for (const db::IniSection& section : sections) again.section(section);
    EXPECT_EQ(again.text(), ini.text());
}

TEST(IniText, OneNameInEitherCaseIsOneSectionAndTheNamelessOneComesFirst) {
    // [other] has no lines and is dropped, [LENS] adds its line to [Lens], and [] returns to the
    // nameless section, which moves to the front though it was written last.
    const std::vector<db::IniSection> sections =
        db::readIniSections(bytesOf("[Lens]\nKey = 1\n[other]\n[LENS]\nkey = 2\n[]\nFirst = 3\n"));
    ASSERT_EQ(sections.size(), 2u) << "a section without lines is none";
    EXPECT_EQ(sections[0].name, "");
    // The spelling met first is the one kept.
    EXPECT_EQ(sections[1].name, "Lens");
    EXPECT_EQ(sections[1].values("Key").size(), 1u) << "keys are matched exactly";
    EXPECT_EQ(sections[1].lines.size(), 2u);
}

TEST(IniText, TheOneNumberRule) {
    // The decimal reading takes the longest number at the start, or 0 if there is none: "1e" gives
    // 1. The integer reading stops at the first character that is no digit, so "+1.5e2" gives 150
    // as a decimal but 1 as an integer, and it stays at the ends of long long instead of wrapping.
    // Leading spaces are skipped by both, yet the text is then not whole.
    const struct {
        const char* text;
        double decimal;
        long long integer;
        bool whole;  // the text is one number, all of it
    } cases[] = {
        {"2.8", 2.8, 2, true},
        {"  -16", -16, -16, false},
        {"+1.5e2", 150, 1, true},
        {".5", 0.5, 0, true},
        {"5.", 5, 5, true},
        {"1.5abc", 1.5, 1, false},
        {"1e", 1, 1, false},
        {"inf", 0, 0, false},
        {"nan", 0, 0, false},
        {"0x10", 0, 0, false},
        {"", 0, 0, false},
        {"99999999999999999999", 1e20, 9223372036854775807LL, true},
        {"-99999999999999999999", -1e20, -9223372036854775807LL - 1, true},
    };
    for (const auto& c : cases) {
        // Exact comparison is meant: the parsed value must be the very double the compiler makes
        // of the literal.
        EXPECT_EQ(db::decimalValue(c.text), c.decimal) << c.text;
        EXPECT_EQ(db::integerValue(c.text), c.integer) << c.text;
        EXPECT_EQ(db::wholeDecimalValue(c.text).has_value(), c.whole) << c.text;
    }
    // Too large an exponent overflows to an infinity that keeps its sign.
    EXPECT_TRUE(std::isinf(db::decimalValue("1e999")) && db::decimalValue("-1e999") < 0);
    // The text is one number from end to end, so it is refused for its value and not its form.
    EXPECT_FALSE(db::wholeDecimalValue("1e999")) << "an infinity is no number of a database";
}

}  // namespace
