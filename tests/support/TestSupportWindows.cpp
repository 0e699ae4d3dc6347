// The Windows half of the tests' helpers: child processes with CreateProcessW
// and pipes, fresh folders under the user's temporary folder. Text crosses
// the system boundary as UTF-16, as the program itself does.
#include "support/TestSupport.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(2 * backslashes, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring commandLine(const std::vector<std::string>& args) {
    std::wstring line;
    for (const std::string& arg : args) {
        if (!line.empty()) line.push_back(L' ');
        line += quoted(widen(arg));
    }
    return line;
}

bool sameVariable(const std::wstring& entry, const std::wstring& name) {
    return entry.size() > name.size() && entry[name.size()] == L'=' &&
           ::CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(),
                                  static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment with the given variables set: a block of
// NAME=VALUE strings, each ended by a zero, the whole by another.
std::wstring environmentWith(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) entries.emplace_back(entry);
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : changes) {
        const std::wstring wideName = widen(name);
        std::vector<std::wstring> kept;
        for (std::wstring& entry : entries)
            if (!sameVariable(entry, wideName)) kept.push_back(std::move(entry));
        kept.push_back(wideName + L"=" + widen(value));
        entries = std::move(kept);
    }
    std::wstring block;
    for (const std::wstring& entry : entries) block += entry + L'\0';
    block.push_back(L'\0');
    return block;
}

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void reset() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// A pipe whose writing end the child inherits.
bool makeChildPipe(Handle& readEnd, Handle& writeEnd) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!::CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0)) return false;
    return ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

void readAll(HANDLE pipe, std::string& into) {
    char buf[65536];
    DWORD n = 0;
    while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) into.append(buf, n);
}

// environment: variables set in the child only. With application empty the
// system looks the program up as the command line's first word.
RunResult spawn(const std::string& application, const std::vector<std::string>& args, const fs::path& cwd,
                const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    RunResult r;
    Handle outRead, outWrite, errRead, errWrite;
    if (!makeChildPipe(outRead, outWrite) || !makeChildPipe(errRead, errWrite)) return r;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle nothing(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 0, nullptr));

    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nothing.get();
    start.hStdOutput = outWrite.get();
    start.hStdError = errWrite.get();
    std::wstring line = commandLine(args);
    std::wstring env = environmentWith(environment);
    const std::wstring app = widen(application);
    const std::wstring folder = cwd.empty() ? std::wstring() : fs::absolute(cwd).wstring();
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(app.empty() ? nullptr : app.c_str(), line.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT, env.data(), folder.empty() ? nullptr : folder.c_str(), &start,
                          &child))
        return r;
    Handle process(child.hProcess), thread(child.hThread);
    // Only the child holds the writing ends now, so the reads end with it.
    outWrite.reset();
    errWrite.reset();
    std::thread errors([&] { readAll(errRead.get(), r.err); });
    readAll(outRead.get(), r.out);
    errors.join();
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD status = 0;
    if (::GetExitCodeProcess(process.get(), &status)) r.exitStatus = static_cast<int>(status);
    return r;
}

}  // namespace

TempDir::TempDir() {
    // The process id and a counter make a name no other live test uses; a
    // folder left by an earlier process of the same id is passed over.
    static std::atomic<unsigned> counter{0};
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path candidate = base / ("ambertide-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                           std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

// Windows has no per-process limit of a file's size: the tests that need
// one skip themselves before they get here.
FileSizeLimit::FileSizeLimit(unsigned long long) {
    throw std::logic_error("a file size limit needs RLIMIT_FSIZE, which Windows does not have");
}

FileSizeLimit::~FileSizeLimit() = default;

RunResult runProgramAs(long user, const fs::path& programDir, const std::vector<std::string>& args,
                       const fs::path& cwd) {
    // Another user's account needs that user's password on Windows: the
    // tests that ask for one skip themselves before they get here.
    if (user >= 0) throw std::logic_error("running as another user needs setuid, which Windows does not have");
    return runProgram(programDir, args, cwd);
}

RunResult runProgram(const fs::path& programDir, const std::vector<std::string>& args, const fs::path& cwd) {
    // A copy, since making links takes a privilege on Windows; the program
    // finds its folder from the system, so the copy's folder counts.
    const fs::path copy = programDir / "ambertide.exe";
    std::error_code ec;
    if (!fs::exists(copy)) fs::copy_file(programPath(), copy, ec);
    std::vector<std::string> argv{copy.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The user's own database folder must not leak into a test: the program
    // gets one of its own inside programDir, absent unless a test makes it.
    const std::string userConfig = fs::absolute(programDir / "config").string();
    return spawn(copy.string(), argv, cwd, {{"APPDATA", userConfig}});
}

RunResult runCommand(const std::vector<std::string>& argv, const fs::path& cwd) { return spawn({}, argv, cwd); }

long endedProcessId() {
    // This test program itself, asked to run no test.
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self, length) + L"\" --gtest_filter=-*";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &start,
                          &child))
        throw std::runtime_error("cannot start a process");
    ::WaitForSingleObject(child.hProcess, INFINITE);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    return static_cast<long>(child.dwProcessId);
}

bool haveTool(const std::string& name) {
    // Only programs for Windows: the Linux tools the other tests use do not
    // run here (under Wine they would, but with paths they cannot read).
    const std::wstring file = widen(name.size() > 4 && name.substr(name.size() - 4) == ".exe" ? name : name + ".exe");
    wchar_t found[MAX_PATH];
    return ::SearchPathW(nullptr, file.c_str(), nullptr, MAX_PATH, found, nullptr) > 0;
}

}  // namespace testsupport
