// The stop handlers on Windows: the console's events, which the system
// hands to a thread of its own.
#include <windows.h>

#include "io/StopRequestPlatform.h"
#include "io/WideText.h"

namespace io {

namespace {

// A file still open for writing cannot be deleted by name on Windows; what
// stays is the hidden temporary file, never a partial DNG under its name,
// and a later run into the folder removes it.
void removePath(const char* path) { (void)::DeleteFileW(widePath(path).c_str()); }

BOOL WINAPI onConsoleEvent(DWORD event) {
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (noteStopRequest(interrupt ? StopRequest::Interrupt : StopRequest::Terminate)) {
        if (interrupt) return TRUE;
        // The window is closing: the system ends the process when this
        // returns, so it waits while the run abandons its write and ends
        // (the system allows a few seconds).
        ::Sleep(INFINITE);
        return TRUE;
    }
    removeNotedTemporaries(removePath);
    ::ExitProcess(interrupt ? 130 : 143);
    return TRUE;
}

}  // namespace

void watchStopRequests() { (void)::SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

}  // namespace io
