/*
 * Holds the tests' helpers that need no system-specific code: reading and writing files, a made-up
 * environment, a file cut short after it is opened, and a trial run as another user. The trial
 * relies on TempDir and runProgramAs, whose bodies differ between POSIX and Windows.
 */
#include "support/TestSupport.h"

#include "io/FileIO.h"

#include <fstream>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string programPath() {
#ifdef AMBERTIDE_EXE
    return AMBERTIDE_EXE;
#else
    return "ambertide";
#endif
}

std::string readText(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

bool writeBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
    return io::writeFileAtomically(file.u8string(), bytes.data(), bytes.size());
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream f(file, std::ios::binary);
    f << text;
}

io::Environment environmentOf(std::map<std::string, std::string> variables) {
    // The lambda owns the map, so a returned pointer lasts only as long as that lambda; an unset
    // name gives null, as getenv does.
    return [values = std::move(variables)](const char* name) -> const char* {
        const auto found = values.find(name);
        return found == values.end() ? nullptr : found->second.c_str();
    };
}

bool openThenCut(const std::filesystem::path& file, uint64_t length, io::InputFile& opened) {
    if (!opened.open(file.string())) return false;
    std::error_code ec;
    std::filesystem::resize_file(file, length, ec);
    return !ec;
}

bool userCanRunProgram(long user) {
    const TempDir programDir;
    std::error_code ec;
    // mkdtemp makes a folder only its owner may enter, so without mode 0755 another user could not
    // reach the program's link inside.
    fs::permissions(programDir.path(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    ec);
    return !ec && runProgramAs(user, programDir.path(), {"--version"}).exitStatus == 0;
}

}  // namespace testsupport
