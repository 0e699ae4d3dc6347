#pragma once
// The one way the program prints: progress, step messages, error lines and
// the usage text all go through a Console, which writes to standard output
// or, for a caller that wants an image's lines kept together, into a buffer.
#include <string>

#include "core/Compiler.h"
#include "core/Error.h"

class Console {
public:
    // Writes to standard output.
    Console() = default;
    // Appends to buffer, which must outlive the console.
    explicit Console(std::string& buffer) : buffer_(&buffer) {}
    // A console of its own that writes where this one writes.
    [[nodiscard]] Console sameOutput() const {
        Console same;
        same.buffer_ = buffer_;
        return same;
    }

    void print(const std::string& text);
    void printf(const char* format, ...) AMBERTIDE_PRINTF_FORMAT(2, 3);
    // A step message shown only with -v.
    void step(bool verbose, const std::string& text) {
        if (verbose) print(text);
    }

    // The error line, "Error #0005: No RAW files found in folder." or with
    // the file as prefix; the usage text for ErrorCode::Usage without a
    // file. Returns the error's number.
    int error(ErrorCode code, const std::string& file = {});
    int error(const Failure& failure) { return error(failure.code, failure.file, failure.reason); }
    // The same with the system's reason after the text, when there is one:
    // "L1000001.DNG: Error #0020: Unable to write DNG file: Permission denied."
    int error(ErrorCode code, const std::string& file, const std::string& reason);
    // The banner and the usage text.
    void usage();
    // "ambertide 1.20": the program's name and version.
    void version();
    // Ends a line that a step message left open, so that what follows (an
    // error that cut the step short) starts on a line of its own.
    void endLine();
    void flush();

private:
    std::string* buffer_ = nullptr;
    bool atLineStart_ = true;
};
