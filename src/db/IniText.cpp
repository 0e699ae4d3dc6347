#include "db/IniText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace db {

namespace {

// White space (line ends included) and line ends.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text from begin to end less the white space at its end.
std::string_view trimmedEnd(const char* begin, const char* end) {
    while (end > begin && isSpace(end[-1])) --end;
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

class IniScan {
public:
    IniScan(const std::vector<uint8_t>& content, IniReader& reader) : reader_(reader) {
        at_ = reinterpret_cast<const char*>(content.data());
        end_ = at_ + content.size();
        // An empty file has no bytes to search (and memchr may not be given
        // the null pointer of an empty vector).
        if (!content.empty()) {
            if (const void* nul = std::memchr(at_, 0, content.size())) end_ = static_cast<const char*>(nul);
            if (end_ - at_ >= 3 && std::memcmp(at_, "\xEF\xBB\xBF", 3) == 0) at_ += 3;
        }
    }

    void run() {
        enterSection(std::string_view());
        for (;;) {
            while (at_ < end_ && isSpace(*at_)) ++at_;
            if (at_ == end_) return;
            if (*at_ == ';' || *at_ == '#') {
                skipToLineEnd();
            } else if (*at_ == '[') {
                readSectionLine();
            } else if (wanted_) {
                readKeyLine();
            } else {
                skipToLineEnd();
            }
        }
    }

private:
    // Most of a large file is skipped so: the line end is found by the C
    // library's search for a byte, on many bytes at once.
    void skipToLineEnd() {
        const auto size = static_cast<size_t>(end_ - at_);
        const char* newline = size > 0 ? static_cast<const char*>(std::memchr(at_, '\n', size)) : nullptr;
        const char* lineEnd = newline != nullptr ? newline : end_;
        if (const void* cr = at_ < lineEnd ? std::memchr(at_, '\r', static_cast<size_t>(lineEnd - at_)) : nullptr)
            lineEnd = static_cast<const char*>(cr);
        at_ = lineEnd;
    }

    void enterSection(std::string_view name) {
        std::string folded(name);
        for (char& c : folded) c = lowerAscii(c);
        const auto known = firstSpellings_.try_emplace(std::move(folded), name).first;
        wanted_ = reader_.enterSection(known->second);
    }

    void readSectionLine() {
        ++at_;
        while (at_ < end_ && isSpace(*at_)) ++at_;
        const char* name = at_;
        while (at_ < end_ && *at_ != ']' && !isLineEnd(*at_)) ++at_;
        const std::string_view sectionName = trimmedEnd(name, at_);
        skipToLineEnd();
        enterSection(sectionName);
    }

    void readKeyLine() {
        const char* key = at_;
        while (at_ < end_ && *at_ != '=' && !isLineEnd(*at_)) ++at_;
        if (at_ == end_ || *at_ != '=') return;
        if (at_ == key) {
            skipToLineEnd();
            return;
        }
        const std::string_view keyName = trimmedEnd(key, at_);
        ++at_;
        while (at_ < end_ && !isLineEnd(*at_) && isSpace(*at_)) ++at_;
        const char* value = at_;
        skipToLineEnd();
        reader_.line(keyName, trimmedEnd(value, at_));
    }

    IniReader& reader_;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    bool wanted_ = false;
    std::unordered_map<std::string, std::string> firstSpellings_;  // by the name in lower case
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the longest plain decimal number at the start of text
// (after an optional sign); 0 when there is none.
size_t plainDecimalLength(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digits = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    bool any = i != digits;
    if (i < text.size() && text[i] == '.') {
        const size_t fraction = ++i;
        while (i < text.size() && isDigit(text[i])) ++i;
        any = any || i != fraction;
    }
    if (!any) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        if (e < text.size() && isDigit(text[e])) {
            while (e < text.size() && isDigit(text[e])) ++e;
            i = e;
        }
    }
    return i;
}

std::string_view withoutLeadingBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    return text.substr(i);
}

}  // namespace

void readIni(const std::vector<uint8_t>& content, IniReader& reader) { IniScan(content, reader).run(); }

std::vector<const std::string*> IniSection::values(std::string_view key) const {
    std::vector<const std::string*> found;
    for (const auto& [lineKey, value] : lines)
        if (lineKey == key) found.push_back(&value);
    return found;
}

const std::string* IniSection::onlyValue(std::string_view key) const {
    const std::vector<const std::string*> found = values(key);
    return found.size() == 1 ? found.front() : nullptr;
}

namespace {

class AllSections final : public IniReader {
public:
    bool enterSection(const std::string& name) override {
        current_ = name;
        at_ = nullptr;
        return true;
    }
    void line(std::string_view key, std::string_view value) override {
        if (at_ == nullptr) at_ = &sectionNamed(current_);
        at_->lines.emplace_back(std::string(key), std::string(value));
    }
    std::vector<IniSection> sections;

private:
    // The reader gives every part of a section its first spelling.
    IniSection& sectionNamed(const std::string& name) {
        for (IniSection& section : sections)
            if (section.name == name) return section;
        sections.push_back(IniSection{name, {}});
        return sections.back();
    }
    std::string current_;
    IniSection* at_ = nullptr;
};

}  // namespace

std::vector<IniSection> readIniSections(const std::vector<uint8_t>& content) {
    AllSections reader;
    readIni(content, reader);
    // The section without a name has no line of its own: it goes first, so
    // that its lines do not join another section's when written.
    std::stable_partition(reader.sections.begin(), reader.sections.end(),
                          [](const IniSection& section) { return section.name.empty(); });
    return std::move(reader.sections);
}

bool sameSectionName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

double decimalValue(std::string_view text) {
    text = withoutLeadingBlanks(text);
    const size_t length = plainDecimalLength(text);
    if (length == 0) return 0.0;
    // A file holds thousands of numbers: they are read without the C
    // library's locale and prefix handling, several times faster.
    std::string_view number = text.substr(0, length);
    const bool negative = number[0] == '-';
    if (number[0] == '+' || number[0] == '-') number.remove_prefix(1);
    double value = 0.0;
    const auto [end, status] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (status == std::errc() && end == number.data() + number.size()) return negative ? -value : value;
    // Out of range, from_chars leaves the value as it was: strtod gives the
    // infinity of the number's sign or, below the smallest number, zero or
    // the nearest subnormal.
    const std::string copy(text.substr(0, length));
    return std::strtod(copy.c_str(), nullptr);
}

std::optional<double> wholeDecimalValue(std::string_view text) {
    if (text.empty() || plainDecimalLength(text) != text.size()) return std::nullopt;
    const double value = decimalValue(text);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

long long integerValue(std::string_view text) {
    text = withoutLeadingBlanks(text);
    size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    unsigned long long magnitude = 0;
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1
                 : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (negative) return magnitude == limit ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
    return static_cast<long long>(magnitude);
}

void IniWriter::section(const std::string& name) {
    if (!text_.empty()) text_ += "\n\n";
    if (name.empty()) return;
    text_ += '[';
    text_ += name;
    text_ += "]\n";
}

void IniWriter::section(const IniSection& section) {
    this->section(section.name);
    for (const auto& [key, value] : section.lines) line(key, std::string_view(value));
}

void IniWriter::line(std::string_view key, std::string_view value) {
    text_ += key;
    text_ += " = ";
    text_ += value;
    text_ += '\n';
}

void IniWriter::line(std::string_view key, double value) {
    // "%f" of the largest double has 316 characters.
    char number[330];
    std::snprintf(number, sizeof number, "%f", value);
    line(key, std::string_view(number));
}

void IniWriter::line(std::string_view key, long long value) { line(key, std::string_view(std::to_string(value))); }

}  // namespace db
