/*
 * Exercises the text form of flat-field grids: entries are built in memory, merged into a settings
 * text, read back for one camera and lens, and picked by f-number. The writer takes the whole
 * previous text and returns a whole new one, so a test saves several entries by feeding each
 * result into the next call. Reading reports either entries or a fault text, and the damaged
 * inputs are made by editing text the writer itself produced.
 */
#include "sensor/FlatFieldText.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Gains rise by 1/16 per grid point and per position, so positions and points are told apart: with
// base 1, position 0 starts 1.0000 1.0625 and position 1 starts 1.0625 1.1250. Sixteenths are
// exact both in a float and in four decimals, so a saved grid can be compared for equality after
// reading.
FlatFieldEntry entryOf(uint32_t camera, const std::string& lens, double fNumber, float base = 1.0f) {
    FlatFieldEntry entry{camera, lens, fNumber, {}};
    entry.grid.rows = 3;
    entry.grid.columns = 4;
    for (int p = 0; p < kCfaPositions; ++p)
        for (int k = 0; k < 12; ++k) entry.grid.gains[size_t(p)].push_back(base + 0.0625f * float(k + p));
    return entry;
}

std::string textWith(const std::string& before, const FlatFieldEntry& entry) {
    return flatFieldTextWith(bytesOf(before), entry);
}

TEST(FlatFieldText, EntriesComeBackAsSavedAndOtherSectionsStay) {
    const std::string before = "[Notes]\nWho = Ann\n";
    std::string text = textWith(before, entryOf(3106091, "000011", 2.8));
    text = textWith(text, entryOf(3106091, "000011", 5.6, 1.5f));
    text = textWith(text, entryOf(3106091, "011100", 2.8));
    text = textWith(text, entryOf(42, "000011", 2.8));
    // The same camera, lens and f-number again: replaced, not added.
    text = textWith(text, entryOf(3106091, "000011", 2.8, 2.0f));
    EXPECT_NE(text.find("[3106091 000011 f/2.8]"), std::string::npos) << text;
    EXPECT_NE(text.find("Who = Ann"), std::string::npos) << text;

    const FlatFieldEntries found = readFlatFieldEntries(bytesOf(text), 3106091, "000011");
    ASSERT_EQ(found.fault, "");
    // Of the five saves, two remain for this camera and lens: one has another lens, one another
    // camera, and the last replaces the first.
    ASSERT_EQ(found.entries.size(), 2u);
    const FlatFieldEntry* at28 = nearestFlatFieldEntry(found.entries, 2.8);
    ASSERT_NE(at28, nullptr);
    EXPECT_DOUBLE_EQ(at28->fNumber, 2.8);
    EXPECT_EQ(at28->grid.gains, entryOf(3106091, "000011", 2.8, 2.0f).grid.gains);
    // f/4 lies half way between f/2.8 and f/5.6 in stops: the larger wins.
    EXPECT_DOUBLE_EQ(nearestFlatFieldEntry(found.entries, 4.0)->fNumber, 5.6);
    // From 3.4, f/2.8 is about 0.56 stops away and f/5.6 about 1.44.
    EXPECT_DOUBLE_EQ(nearestFlatFieldEntry(found.entries, 3.4)->fNumber, 2.8);
    EXPECT_TRUE(readFlatFieldEntries(bytesOf(text), 3106092, "000011").entries.empty());
    EXPECT_EQ(nearestFlatFieldEntry({}, 2.8), nullptr);
}

TEST(FlatFieldText, GainsAreWrittenWithFourDecimalsAsPrintfRoundsThem) {
    // Gains whose fifth decimal is a 5 (a float near it on either side), the
    // ends of the range and a run across it.
    std::vector<float> gains = {1.00005f, 0.50005f, 7.99995f, 2.34565f, 1.23445f, 0.5f, 8.0f, 3.99995f};
    for (float g = 0.5f; g <= 8.0f; g += 0.0173f) gains.push_back(g);
    FlatFieldEntry entry{1, "000011", 2.8, {}};
    // A single row puts every gain on one Red line, which the expected string can match whole. The
    // reader would refuse such a grid, so only the text is checked.
    entry.grid.rows = 1;
    entry.grid.columns = int(gains.size());
    for (auto& position : entry.grid.gains) position = gains;
    std::string expected = "Red = ";
    for (size_t k = 0; k < gains.size(); ++k) {
        char number[32];
        std::snprintf(number, sizeof number, k == 0 ? "%.4f" : " %.4f", double(gains[k]));
        expected += number;
    }
    const std::string text = textWith("", entry);
    EXPECT_NE(text.find(expected + "\n"), std::string::npos) << text;
}

TEST(FlatFieldText, HandEditedEntriesAreRefusedWithTheirReason) {
    const std::string good = textWith("", entryOf(7, "000011", 4));
    // Changes the first occurrence only, in a copy, so each case starts from the same good text.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Row 0 of position 0 as entryOf(7, "000011", 4) gives it; it must follow that formula and the
    // four decimals.
    const std::string firstRed = "Red = 1.0000 1.0625 1.1250 1.1875";
    struct Case {
        const char* name;
        std::string text;
        const char* reason;  // a part of the fault
    };
    // Each reason is a fragment specific enough to show which check refused the entry. The
    // one-point grid has matching line and gain counts, so only the minimum size can reject it.
    // The first case is used again below for another camera.
    const std::vector<Case> cases = {
        {"a row too few", replaced(firstRed + "\n", ""), "Red has 2 lines, not 3"},
        {"a gain too few", replaced(firstRed, "Red = 1.0000 1.0625 1.1250"), "has 3 gains, not 4"},
        {"NaN", replaced(firstRed, "Red = 1.0000 nan 1.1250 1.1875"), "\"nan\" in Red is not a number"},
        {"negative", replaced(firstRed, "Red = 1.0000 -1.0625 1.1250 1.1875"), "outside 0.5 to 8"},
        {"huge", replaced(firstRed, "Red = 1.0000 1e30 1.1250 1.1875"), "outside 0.5 to 8"},
        {"text", replaced(firstRed, "Red = 1.0000 x 1.1250 1.1875"), "\"x\" in Red is not a number"},
        {"rows of 1", replaced("Rows = 3", "Rows = 1"), "Red has 3 lines, not 1"},
        {"a grid of one point",
         "[7 000011 f/4]\nCamera = 7\nLens = 000011\nFNumber = 4\nRows = 1\nColumns = 1\nRed = 1\nGreenRed = "
         "1\nGreenBlue = 1\nBlue = 1\n",
         "at least 2 x 2 points"},
        {"rows not a number", replaced("Rows = 3", "Rows = three"), "Rows and Columns"},
        {"no f-number", replaced("FNumber = 4", "FNumber = 0"), "FNumber"},
        {"truncated", good.substr(0, good.size() / 2), "lines, not 3"},
    };
    for (const Case& test : cases) {
        const FlatFieldEntries found = readFlatFieldEntries(bytesOf(test.text), 7, "000011");
        EXPECT_TRUE(found.entries.empty()) << test.name;
        EXPECT_NE(found.fault.find(test.reason), std::string::npos) << test.name << ": " << found.fault;
        // rfind from position 0 matches only at the start, so the fault must begin with the
        // section's name.
        EXPECT_EQ(found.fault.rfind("section [7 000011 f/4]: ", 0), 0u) << test.name << ": " << found.fault;
    }
    // Another camera's damaged entry does not stand in the way.
    EXPECT_EQ(readFlatFieldEntries(bytesOf(cases[0].text), 8, "000011").fault, "");
}

TEST(FlatFieldText, FNumbersAsTheLinesWriteThem) {
    EXPECT_EQ(fNumberText(2.8), "f/2.8");
    EXPECT_EQ(fNumberText(4.0), "f/4");
    EXPECT_EQ(fNumberText(11.0), "f/11");
    // Rounded to one decimal this is 4.0, and the zero decimal is dropped.
    EXPECT_EQ(fNumberText(3.96), "f/4");
}

}  // namespace
