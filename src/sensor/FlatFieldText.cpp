/*
 * Turns the flat-field text into gain grids and back, and picks the grid for an aperture. Reading
 * goes section by section: camera and lens are matched first, and only a match goes through
 * readEntry, where the first fault ends the reading. Saving copies the other sections and writes
 * the new entry after them, with the same keys and row order readEntry expects. The functions
 * share no state; text, entries and faults pass between them as arguments and results.
 */
#include "sensor/FlatFieldText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "db/IniText.h"

namespace {

// The keys of the four positions' gains, in the order of the positions.
constexpr const char* kPositionKeys[kCfaPositions] = {"Red", "GreenRed", "GreenBlue", "Blue"};
// The largest grid a file may hold in either direction.
constexpr int64_t kMaxGridPoints = 256;

// A plain decimal number that is the whole of text: digits with an optional
// sign, fraction and exponent; no "inf", "nan" or hexadecimal.
bool plainNumber(const std::string& text, double& value) {
    // On failure value keeps what it held, so callers look at it only after true.
    const std::optional<double> number = db::wholeDecimalValue(text);
    if (number) value = *number;
    return number.has_value();
}

// 64 bits: a long has 32 bits on Windows, too few for a serial number of 2^31 and more.
bool wholeNumber(const std::string& text, int64_t max, int64_t& value) {
    double number = 0;
    // The range is tested before the cast, because converting a double that does not fit an
    // int64_t is undefined. The test is on the value, not the spelling: "23.0" passes as 23, while
    // 23.5 differs from its floor and is refused.
    if (!plainNumber(text, number) || number != std::floor(number) || number < 0 || number > double(max)) return false;
    value = int64_t(number);
    return true;
}

// Splits at blanks and tabs; a run of them counts as one gap, so aligned columns give no empty
// words.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    // The last word has no blank after it, so the loop alone would lose it.
    if (!word.empty()) words.push_back(word);
    return words;
}

// The entry of section; "" when it is one, else what is wrong with it.
std::string readEntry(const db::IniSection& section, FlatFieldEntry& entry) {
    const std::string* fNumber = section.onlyValue("FNumber");
    // The lower bound also keeps the f-number positive, which the logarithm in
    // nearestFlatFieldEntry needs.
    if (fNumber == nullptr || !plainNumber(*fNumber, entry.fNumber) || entry.fNumber < 0.5 || entry.fNumber > 64)
        return "FNumber is not one f-number from 0.5 to 64";
    int64_t rows = 0, columns = 0;
    const std::string* rowsLine = section.onlyValue("Rows");
    const std::string* columnsLine = section.onlyValue("Columns");
    // Zero passes here; the smallest grid is a matter for the check of the finished grid at the
    // end.
    if (rowsLine == nullptr || columnsLine == nullptr || !wholeNumber(*rowsLine, kMaxGridPoints, rows) ||
        !wholeNumber(*columnsLine, kMaxGridPoints, columns))
        return "Rows and Columns must be one whole number each, at most 256";
    entry.grid.rows = int(rows);
    entry.grid.columns = int(columns);
    for (int p = 0; p < kCfaPositions; ++p) {
        const std::vector<const std::string*> lines = section.values(kPositionKeys[p]);
        // The counts of lines and words are checked against the header values before any gain is
        // stored from them, so a grid that gets through has exactly rows * columns gains per
        // position.
        if (int64_t(lines.size()) != rows)
            return std::string(kPositionKeys[p]) + " has " + std::to_string(lines.size()) + " lines, not " +
                   std::to_string(rows);
        std::vector<float>& gains = entry.grid.gains[size_t(p)];
        for (const std::string* line : lines) {
            const std::vector<std::string> words = wordsOf(*line);
            if (int64_t(words.size()) != columns)
                return std::string("a line of ") + kPositionKeys[p] + " has " + std::to_string(words.size()) +
                       " gains, not " + std::to_string(columns);
            for (const std::string& word : words) {
                double gain = 0;
                if (!plainNumber(word, gain)) return "\"" + word + "\" in " + kPositionKeys[p] + " is not a number";
                // Appended row after row: with 33 columns, the gain of row 2, column 5 gets index
                // 2 * 33 + 5 = 71. This relies on entry arriving with empty gains.
                gains.push_back(float(gain));
            }
        }
    }
    return flatFieldGridFault(entry.grid);
}

// Each gain with four decimals, as printf's "%.4f" writes it; to_chars
// does that without printf's work for each number (a calibration writes
// some 3,000 of them).
std::string gainsLine(const FlatFieldGrid& grid, int position, int row) {
    std::string line;
    char number[32];
    for (int j = 0; j < grid.columns; ++j) {
        if (j > 0) line += ' ';
        const auto written = std::to_chars(number, number + sizeof number, double(grid.gain(position, row, j)),
                                           std::chars_format::fixed, 4);
        if (written.ec == std::errc()) {
            // to_chars writes no terminating zero, so the end of the text comes from written.ptr.
            line.append(number, written.ptr);
        } else {  // a number too long for the room (no measured gain is): cut as printf cuts it
            std::snprintf(number, sizeof number, "%.4f", double(grid.gain(position, row, j)));
            line += number;
        }
    }
    return line;
}

}  // namespace

// Rounds to one decimal and drops a final ".0": 11 gives "11.0" and then "f/11", 2.8 stays
// "f/2.8". F-numbers that round alike give the same text and so the same section name.
std::string fNumberText(double fNumber) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", fNumber);
    std::string number = text;
    if (number.size() > 2 && number.compare(number.size() - 2, 2, ".0") == 0) number.resize(number.size() - 2);
    return "f/" + number;
}

std::string flatFieldSectionName(const FlatFieldEntry& entry) {
    return std::to_string(entry.camera) + " " + entry.lens + " " + fNumberText(entry.fNumber);
}

FlatFieldEntries readFlatFieldEntries(const std::vector<uint8_t>& content, uint32_t camera, const std::string& lens) {
    FlatFieldEntries found;
    for (const db::IniSection& section : db::readIniSections(content)) {
        const std::string* cameraLine = section.onlyValue("Camera");
        const std::string* lensLine = section.onlyValue("Lens");
        int64_t number = 0;
        // A section without a single readable Camera and Lens is passed over, not reported, so
        // damage in another camera's section does not block this one. The null checks must stay
        // ahead of the dereferences.
        if (cameraLine == nullptr || lensLine == nullptr || !wholeNumber(*cameraLine, 0xFFFFFFFF, number) ||
            uint32_t(number) != camera || lens != *lensLine)
            continue;
        FlatFieldEntry entry;
        entry.camera = camera;
        entry.lens = lens;
        const std::string fault = readEntry(section, entry);
        if (!fault.empty()) {
            // One damaged entry discards those already collected: the caller gets every matching
            // entry or a fault, not a partial list.
            found.fault = "section [" + section.name + "]: " + fault;
            found.entries.clear();
            break;
        }
        found.entries.push_back(std::move(entry));
    }
    return found;
}

// The result points into entries, so it is valid only while that vector lives unchanged.
const FlatFieldEntry* nearestFlatFieldEntry(const std::vector<FlatFieldEntry>& entries, double fNumber) {
    const FlatFieldEntry* nearest = nullptr;
    double nearestStops = 0;
    for (const FlatFieldEntry& entry : entries) {
        // Distance is a ratio, not a difference. For f/4, the entry 5.6 (log2 1.4 = 0.485) beats
        // 2.8 (0.515), although 2.8 is closer by subtraction. The log2 of f-numbers is half the
        // count of stops, which does not alter the ranking.
        const double stops = std::fabs(std::log2(entry.fNumber / fNumber));
        // The margin of 1e-9 keeps rounding errors from deciding a tie: for f/4, the entries 2 and
        // 8 are both at distance 1, and 8 wins whichever comes first.
        if (nearest == nullptr || stops < nearestStops - 1e-9 ||
            (stops < nearestStops + 1e-9 && entry.fNumber > nearest->fNumber)) {
            nearest = &entry;
            nearestStops = stops;
        }
    }
    return nearest;
}

// The section to replace is found by its name, not by its Camera and Lens lines. The new one goes
// to the end, even when the old one stood earlier.
std::string flatFieldTextWith(const std::vector<uint8_t>& content, const FlatFieldEntry& entry) {
    const std::string name = flatFieldSectionName(entry);
    db::IniWriter ini;
    for (const db::IniSection& section : db::readIniSections(content))
        if (!db::sameSectionName(section.name, name)) ini.section(section);
    ini.section(name);
    ini.line("Camera", std::to_string(entry.camera));
    ini.line("Lens", entry.lens);
    // substr(2) takes off the "f/", which plainNumber would refuse on reading.
    ini.line("FNumber", fNumberText(entry.fNumber).substr(2));
    ini.line("Rows", std::to_string(entry.grid.rows));
    ini.line("Columns", std::to_string(entry.grid.columns));
    // One line per grid row, since readEntry compares the number of lines of each key with Rows.
    for (int p = 0; p < kCfaPositions; ++p)
        for (int i = 0; i < entry.grid.rows; ++i) ini.line(kPositionKeys[p], gainsLine(entry.grid, p, i));
    return ini.text();
}
