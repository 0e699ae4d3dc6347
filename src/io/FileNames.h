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

// The characters that end a folder's name. A folder the user names on the
// command line may be written in either style; one that comes from the
// environment (PATH, HOME, XDG_CONFIG_HOME) is a POSIX path, in which a
// backslash is part of a name.
enum class Separators { SlashOnly, SlashOrBackslash };
// folder with '/' appended unless it is empty or already ends with one of
// the accepted separators.
[[nodiscard]] std::string withSeparator(std::string folder, Separators accepted);

// The name of the entry base + "." + extension of folder (empty: the working
// folder), its extension in whichever case the entry has: the name as given
// when it exists, else among the other spellings the first in byte order, so
// that upper case wins. Nothing when there is none.
[[nodiscard]] std::optional<std::string> findWithExtensionInAnyCase(const std::string& folder,
                                                                   const std::string& base,
                                                                   const std::string& extension);

}  // namespace io
