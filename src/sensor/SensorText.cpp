#include "sensor/SensorText.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

// long long: a long has 32 bits on Windows, too few for a camera number
// of 2^31 and more.
int cameraKeyOf(const char* sectionName) {
    return static_cast<int>(std::strtoll(sectionName, nullptr, 10));
}

namespace {

// True when text is a plain decimal number, all of it: an optional minus,
// digits with at most one point among or after them, and an optional
// exponent. Such a text has one value, which both readers below give
// correctly rounded.
bool isPlainDecimal(const char* text, size_t length) {
    size_t i = text[0] == '-' ? 1 : 0;
    const size_t firstDigit = i;
    while (i < length && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == firstDigit) return false;
    if (i < length && text[i] == '.') {
        ++i;
        while (i < length && text[i] >= '0' && text[i] <= '9') ++i;
    }
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < length && (text[i] == '-' || text[i] == '+')) ++i;
        const size_t exponent = i;
        while (i < length && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == exponent) return false;
    }
    return i == length;
}

// atof of text. A camera's section holds thousands of plain numbers, which
// are read without the C library's locale and prefix handling, several
// times faster; any other text (a sign, blanks, hexadecimal, words, trailing
// characters) goes to strtod itself.
double textValue(const char* text) {
    const size_t length = std::strlen(text);
    if (length > 0 && isPlainDecimal(text, length)) {
        double value = 0.0;
        const auto [end, status] = std::from_chars(text, text + length, value);
        // Out of range, from_chars leaves the value as it was: strtod gives
        // the infinity of the number's sign or, below the smallest number,
        // zero or the nearest subnormal, so it decides those.
        if (status == std::errc() && end == text + length) return value;
    }
    return std::strtod(text, nullptr);
}

}  // namespace

float levelValue(const char* text) {
    const double v = textValue(text);
    if (v > FLT_MAX) return HUGE_VALF;
    if (v < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(v);
}

uint16_t lineValue(const char* text) { return static_cast<uint16_t>(std::strtoll(text, nullptr, 10)); }

namespace {

// The library's white space (line ends included) and line ends.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Section names are compared as the library compares them: letters A to Z
// equal to their lower case.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool sameSectionName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// The text from begin to end less the white space at its end.
std::string trimmedEnd(const char* begin, const char* end) {
    while (end > begin && isSpace(end[-1])) --end;
    return std::string(begin, end);
}

// Reads the content line by line as the library does.
class CameraScan {
public:
    CameraScan(const std::vector<uint8_t>& content, int camera) : camera_(camera) {
        at_ = reinterpret_cast<const char*>(content.data());
        end_ = at_ + content.size();
        // The library reads the text up to its first NUL byte, after a UTF-8
        // byte order mark. An empty file has no bytes to search (and memchr
        // may not be given the null pointer of an empty vector).
        if (!content.empty()) {
            if (const void* nul = std::memchr(at_, 0, content.size())) end_ = static_cast<const char*>(nul);
            if (end_ - at_ >= 3 && std::memcmp(at_, "\xEF\xBB\xBF", 3) == 0) at_ += 3;
        }
        // Keys before the first section belong to the section without a name.
        enterSection(std::string());
    }

    std::optional<CameraCorrections> run() {
        for (;;) {
            while (at_ < end_ && isSpace(*at_)) ++at_;
            if (at_ == end_) return values_;
            if (*at_ == ';' || *at_ == '#') {
                skipToLineEnd();
            } else if (*at_ == '[') {
                if (!readSectionLine() || conflicting_) return std::nullopt;
            } else if (inCamera_) {
                readKeyLine();
            } else {
                skipToLineEnd();
            }
        }
    }

private:
    // Most of the file is skipped so: the line end is found by the C
    // library's search for a byte, on many bytes at once.
    void skipToLineEnd() {
        const auto size = static_cast<size_t>(end_ - at_);
        const char* newline = size > 0 ? static_cast<const char*>(std::memchr(at_, '\n', size)) : nullptr;
        const char* lineEnd = newline != nullptr ? newline : end_;
        if (const void* cr = at_ < lineEnd ? std::memchr(at_, '\r', static_cast<size_t>(lineEnd - at_)) : nullptr)
            lineEnd = static_cast<const char*>(cr);
        at_ = lineEnd;
    }

    void enterSection(const std::string& name) {
        inCamera_ = cameraKeyOf(name.c_str()) == camera_;
        if (!inCamera_) return;
        if (cameraSection_ && !sameSectionName(*cameraSection_, name)) conflicting_ = true;
        cameraSection_ = name;
    }

    // "[name]": white space after the bracket (line ends too) and at the
    // name's end is not part of it, the rest of the line is ignored. False
    // for a line without the closing bracket.
    bool readSectionLine() {
        ++at_;
        while (at_ < end_ && isSpace(*at_)) ++at_;
        const char* name = at_;
        while (at_ < end_ && *at_ != ']' && !isLineEnd(*at_)) ++at_;
        if (at_ == end_ || *at_ != ']') return false;
        const std::string sectionName = trimmedEnd(name, at_);
        skipToLineEnd();
        // Later sections of the camera's name the library merges into the
        // first: their lines count in file order.
        enterSection(sectionName);
        return true;
    }

    // "key = value": a line without "=" or with an empty key holds nothing;
    // the key ends before the white space ahead of "=", the value is the
    // rest of the line without white space around it. Keys are matched
    // exactly, case included.
    void readKeyLine() {
        const char* key = at_;
        while (at_ < end_ && *at_ != '=' && !isLineEnd(*at_)) ++at_;
        if (at_ == end_ || *at_ != '=') return;
        if (at_ == key) {
            skipToLineEnd();
            return;
        }
        const std::string keyName = trimmedEnd(key, at_);
        ++at_;
        while (at_ < end_ && !isLineEnd(*at_) && isSpace(*at_)) ++at_;
        const char* value = at_;
        skipToLineEnd();
        if (keyName == "LevelCorrection") {
            valueText_ = trimmedEnd(value, at_);
            values_.levelCorrection.push_back(levelValue(valueText_.c_str()));
        } else if (keyName == "Line") {
            valueText_ = trimmedEnd(value, at_);
            values_.lines.push_back(lineValue(valueText_.c_str()));
        }
    }

    const char* at_ = nullptr;
    const char* end_ = nullptr;
    int camera_;
    bool inCamera_ = false;
    bool conflicting_ = false;
    std::optional<std::string> cameraSection_;  // the name of the camera's section, once seen
    std::string valueText_;
    CameraCorrections values_;
};

}  // namespace

std::optional<CameraCorrections> scanCameraCorrections(const std::vector<uint8_t>& content, int camera) {
    return CameraScan(content, camera).run();
}
