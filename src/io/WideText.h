#pragma once
// Windows only: the program's UTF-8 text as the UTF-16 of the system's
// wide-character calls, and back. Text that is not valid in the one form
// becomes U+FFFD in the other rather than being cut short.
#include <string>

namespace io {

[[nodiscard]] std::wstring wideText(const std::string& utf8);
[[nodiscard]] std::string utf8Text(const std::wstring& wide);
// A path for the system: wideText with every '/' made a '\', which the
// system's own parsing would also do, except in the \\?\ form.
[[nodiscard]] std::wstring widePath(const std::string& utf8);

}  // namespace io
