#pragma once
// SHA-256 (FIPS 180-4) of a file, so that the digest tests need no outside
// tool and run the same on every system the program is built for.
#include <filesystem>
#include <string>

namespace testsupport {

// The digest as 64 lower-case hexadecimal digits; empty when the file
// cannot be read.
[[nodiscard]] std::string sha256OfFile(const std::filesystem::path& file);

}  // namespace testsupport
