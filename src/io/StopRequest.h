#pragma once
// The system's requests that the run stop: SIGINT (Ctrl-C) and SIGTERM on
// POSIX systems; the console's Ctrl-C, Ctrl-Break and close events on
// Windows. The handler only notes the first request; the image loop and the
// atomic writer look at it, so that the image being written is abandoned
// with its temporary file removed and no later image is begun. A second
// request ends the process at once, after removing the named temporary
// files still being written (a file without a name goes with the process).
#include <string>

namespace io {

enum class StopRequest {
    None,
    Interrupt,  // SIGINT; Ctrl-C or Ctrl-Break
    Terminate,  // SIGTERM; the console window closed, the user logged off
};

// Installs the handlers; the process keeps them until it ends.
void watchStopRequests();

// The first request received, or None. Cheap enough to ask between any two
// blocks of a file.
[[nodiscard]] StopRequest stopRequested();

// The named temporary files being written, kept where a second request
// can remove them without taking a lock or allocating: noteTemporaryFile
// returns the slot it took, or -1 when the path is too long or every slot
// is taken (that file is then left to the clean-up of a later run).
[[nodiscard]] int noteTemporaryFile(const std::string& path);
// The file of slot was renamed or removed. -1 is ignored.
void forgetTemporaryFile(int slot);

}  // namespace io
