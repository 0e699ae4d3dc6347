// The POSIX half of the tests' helpers: fork and exec, mkdtemp, RLIMIT_FSIZE.
#include "support/TestSupport.h"

#include <cstdlib>
#include <stdexcept>
#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <utility>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ambertide-test-XXXXXX").string();
    // mkdtemp replaces the six X in place and returns a pointer into pattern, so the name must be
    // copied before pattern goes.
    char* made = ::mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("cannot create a temporary folder");
    path_ = made;
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    oldSoft_ = lim.rlim_cur;
    // Without this the process would be killed instead of seeing the error.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; the hard one stays as read, so the destructor can raise the
    // soft limit again without privileges.
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = oldSoft_;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    // Restored after the limit, so that a write in between cannot kill the process with SIGXFSZ.
    std::signal(SIGXFSZ, oldHandler_);
}

namespace {

// Does one read of at most 64 KiB. At the end of the pipe or on an error the string stays as it
// was, which spawn takes as the sign to close that pipe.
void drain(int fd, std::string& into) {
    char buf[65536];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) into.append(buf, static_cast<size_t>(n));
}

// environment: variables set in the child only.
RunResult spawn(const std::string& file, const std::vector<std::string>& args, const fs::path& cwd, bool searchPath,
                const std::vector<std::pair<std::string, std::string>>& environment = {}, long user = -1) {
    RunResult r;
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return r;
    pid_t pid = ::fork();
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        // Only as its standard output and error: a child that leaves a
        // process behind (a file system's driver) must not hold the pipes.
        for (int fd : {outPipe[0], errPipe[0], outPipe[1], errPipe[1]}) ::close(fd);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        // The group goes first: once setuid has given up root, setgid would be refused. Status 126
        // sets this failure apart from 127, a failed chdir or exec.
        if (user >= 0 && (::setgid(static_cast<gid_t>(user)) != 0 || ::setuid(static_cast<uid_t>(user)) != 0))
            ::_exit(126);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (searchPath)
            ::execvp(file.c_str(), argv.data());
        else
            ::execv(file.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    // Both pipes are served together, because a child blocked on a full error pipe would never end
    // its output. Waiting for its exit comes only after this loop, for the same reason.
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) break;
        for (auto& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            std::string& into = (p.fd == outPipe[0]) ? r.out : r.err;
            size_t before = into.size();
            drain(p.fd, into);
            if (into.size() == before) {
                ::close(p.fd);
                // poll skips negative descriptors, so the closed pipe is not reported again while
                // the other is still read.
                p.fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that exits with 3 gives 3; one killed by a signal gives -1.
    r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

RunResult runProgram(const fs::path& programDir, const std::vector<std::string>& args, const fs::path& cwd) {
    return runProgramAs(-1, programDir, args, cwd);
}

RunResult runProgramAs(long user, const fs::path& programDir, const std::vector<std::string>& args,
                       const fs::path& cwd) {
    fs::path link = programDir / "ambertide";
    std::error_code ec;
    // symlink_status looks at the link itself, so a second run in the same folder reuses it, even
    // if its target is gone. A failure to create it is not reported here but shows as status 127
    // from the exec.
    if (!fs::exists(fs::symlink_status(link)))
        fs::create_symlink(fs::absolute(programPath()), link, ec);
    std::vector<std::string> argv{link.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The user's own database folder must not leak into a test: the program
    // gets one of its own inside programDir, absent unless a test makes it.
    const std::string userConfig = fs::absolute(programDir / "config").string();
    return spawn(link.string(), argv, cwd, false, {{"XDG_CONFIG_HOME", userConfig}}, user);
}

RunResult runCommand(const std::vector<std::string>& argv, const fs::path& cwd) {
    // An empty argv throws std::out_of_range here, before any process is started.
    return spawn(argv.at(0), argv, cwd, true);
}

long endedProcessId() {
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and stream buffers copied from the test program. Once waitpid
    // has collected the child, its id belongs to no process until the system hands it out again.
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return static_cast<long>(pid);
}

bool haveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t start = 0;
    // With "/usr/bin:/bin" (13 characters) the first entry ends at 8 and the next starts at 9;
    // that one ends at 13, so start becomes 14 and the loop stops. The <= also lets an empty last
    // entry be tried, which, like any empty entry, means the current folder.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        fs::path candidate = fs::path(p.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace testsupport
