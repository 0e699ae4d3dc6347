// The stop handlers on POSIX systems: SIGINT and SIGTERM.
#include <signal.h>
#include <unistd.h>

#include "io/StopRequestPlatform.h"

namespace io {

namespace {

void removePath(const char* path) { (void)::unlink(path); }

// Only what a signal handler may do: atomics, unlink and _exit.
void onStopSignal(int signal) {
    if (noteStopRequest(signal == SIGINT ? StopRequest::Interrupt : StopRequest::Terminate)) return;
    removeNotedTemporaries(removePath);
    ::_exit(128 + signal);
}

}  // namespace

void watchStopRequests() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes go on: the request is looked at between blocks.
    action.sa_flags = SA_RESTART;
    (void)::sigaction(SIGINT, &action, nullptr);
    (void)::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace io
