#pragma once
// File names: their extensions, compared in any case, and the file of a base
// name whose extension may be written in either case on disk (some copying
// tools turn L1000001.RAW into L1000001.raw).
#include <optional>
#include <string>
#include <string_view>

namespace io {

// The text after the last '.', or the whole name when it has none.
[[nodiscard]] std::string extensionOf(const std::string& name);
// The name without its last '.' and what follows (the whole name without one).
[[nodiscard]] std::string baseNameOf(const std::string& name);
// text with its ASCII letters in upper case.
[[nodiscard]] std::string upperCaseAscii(std::string text);
// Equal when upper and lower case ASCII letters are taken as the same.
[[nodiscard]] bool equalIgnoringCase(std::string_view a, std::string_view b);

// The name of the entry base + "." + extension of folder (empty: the working
// folder), its extension in whichever case the entry has: the name as given
// when it exists, else among the other spellings the first in byte order, so
// that upper case wins. Nothing when there is none.
[[nodiscard]] std::optional<std::string> findWithExtensionInAnyCase(const std::string& folder,
                                                                   const std::string& base,
                                                                   const std::string& extension);

}  // namespace io
