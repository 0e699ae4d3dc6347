/*
 * Sends text to standard output or to a caller's buffer. Formatted lines, errors, usage and
 * version all end in print, which notes whether the last text closed its line; endLine relies on
 * that note, so output that went round print would make it wrong.
 */
#include "cli/Console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "cli/Options.h"

namespace {

#ifndef AMBERTIDE_VERSION
#error "AMBERTIDE_VERSION comes from the project version of the build"
#endif

// The framed title line of the banner.
std::string bannerText() {
    const std::string title = "# ambertide v" + std::string(AMBERTIDE_VERSION) + " #";
    const std::string frame(title.size(), '#');
    return frame + "\n" + title + "\n" + frame + "\n";
}

}  // namespace

void Console::print(const std::string& text) {
    // Empty text leaves the flag as it was, and back() must not be called on an empty string.
    if (!text.empty()) atLineStart_ = text.back() == '\n';
    if (buffer_ != nullptr)
        buffer_->append(text);
    else
        std::fwrite(text.data(), 1, text.size(), stdout);
}

void Console::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the second pass needs its own copy, taken before the
    // first.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative length is a formatting failure and prints nothing, like an empty result. The
    // extra char holds the terminating null, which is left out of the printed string.
    if (length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        print(std::string(text.data(), static_cast<size_t>(length)));
    }
    va_end(again);
}

int Console::error(ErrorCode code, const std::string& file, const std::string& reason) {
    const char* text = errorText(code);
    // Without a reason, or without a text to join it to, the shorter form prints the line.
    if (reason.empty() || text == nullptr) return error(code, file);
    std::string sentence = text;
    if (!sentence.empty() && sentence.back() == '.') sentence.pop_back();
    const std::string prefix = file.empty() ? std::string() : file + ": ";
    const int number = errorNumber(code);
    printf("%sError #%04d: %s: %s.\n", prefix.c_str(), number, sentence.c_str(), reason.c_str());
    return number;
}

int Console::error(ErrorCode code, const std::string& file) {
    const int number = errorNumber(code);
    if (file.empty() && code == ErrorCode::Usage) {
        usage();
        return number;
    }
    const char* text = errorText(code);
    const std::string prefix = file.empty() ? std::string() : file + ": ";
    if (text != nullptr)
        printf("%sError #%04d: %s\n", prefix.c_str(), number, text);
    else
        printf("%sUnknown Error, please contact Author.\n", prefix.c_str());
    return number;
}

void Console::usage() { print(bannerText() + usageText()); }

void Console::version() { print("ambertide " + std::string(AMBERTIDE_VERSION) + "\n"); }

void Console::endLine() {
    if (!atLineStart_) print("\n");
}

void Console::flush() {
    if (buffer_ == nullptr) std::fflush(stdout);
}
