#pragma once
// The text of the program's database files (lensdb.ini, sensdb.ini and any
// database added later): how it is read, how numbers are read from it, and
// how it is written.
//
// Reading. Lines end with LF, CR LF or CR. Blank lines and lines whose first
// non-blank character is ';' or '#' are skipped. "[name]" begins a section:
// white space after the bracket and at the name's end is not part of the
// name, and the rest of the line after "]" is ignored; a line that lacks the
// closing bracket begins a section named by the rest of the line. Sections
// of one name, letters A to Z in either case, are one section, named as
// first spelt, whose lines count in file order. "key = value" is a line of
// the section: the key ends before the white space ahead of the first "=",
// the value is the rest of the line without white space around it (a ';'
// there is part of the value). A line without "=" or with an empty key holds
// nothing. Keys before the first section belong to the section without a
// name. The text ends at its first NUL byte, and a UTF-8 byte order mark at
// its start is skipped.
//
// A database hands readIni an IniReader, which says which sections it wants
// (a run wants one camera's sections of a file of hundreds: the lines of the
// others are skipped a block at a time) and takes their lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace db {

class IniReader {
public:
    virtual ~IniReader() = default;
    // A section begins. True when its lines are wanted. name is the
    // section's first spelling; it is given again for each part of it.
    virtual bool enterSection(const std::string& name) = 0;
    // A "key = value" line of a wanted section, in file order. Keys are
    // given as spelt: a database matches them exactly, case included.
    virtual void line(std::string_view key, std::string_view value) = 0;
};

void readIni(const std::vector<uint8_t>& content, IniReader& reader);

// A section with its lines, for a database that keeps what it does not
// know (its other sections are written back as they were read).
struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> lines;  // key and value, in file order

    // The values of key, spelt exactly so, in file order.
    [[nodiscard]] std::vector<const std::string*> values(std::string_view key) const;
    // The value of key when the section has exactly one such line, else null.
    [[nodiscard]] const std::string* onlyValue(std::string_view key) const;
};
// Every section of content that has a line, in the order in which they first
// appear.
[[nodiscard]] std::vector<IniSection> readIniSections(const std::vector<uint8_t>& content);
// True when a and b name one section: letters A to Z equal in either case.
[[nodiscard]] bool sameSectionName(std::string_view a, std::string_view b);

// The one number rule of the databases. A number is the longest leading
// decimal of the text: blanks skipped, an optional sign, digits with an
// optional fraction and exponent, correctly rounded; 0 when the text does
// not start with one. Only plain decimal notation counts, so that "inf",
// "nan" or hexadecimal text read as 0 rather than as values no lens or
// sensor has, and a number beyond the range of double is an infinity of
// its sign.
[[nodiscard]] double decimalValue(std::string_view text);
// The integer of the text's start as strtoll reads it in base 10 (blanks,
// sign, digits; 0 when there are none), limited to the range of long long.
[[nodiscard]] long long integerValue(std::string_view text);
// The number when the whole text is one decimal number by that rule (no
// blanks, no trailing characters) and finite; else none.
[[nodiscard]] std::optional<double> wholeDecimalValue(std::string_view text);

// The text of a database file being made, section by section: "[name]",
// then its "key = value" lines, a section apart from the one before by two
// empty lines; every line ends with "\n" on every system, so that a file has
// the same bytes wherever it was written. The section without a name has no
// "[]" line: it must come first.
class IniWriter {
public:
    void section(const std::string& name);
    // A whole section as it was read.
    void section(const IniSection& section);
    void line(std::string_view key, std::string_view value);
    // A number as the databases write it: six digits after the point.
    void line(std::string_view key, double value);
    void line(std::string_view key, long long value);
    [[nodiscard]] const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace db
