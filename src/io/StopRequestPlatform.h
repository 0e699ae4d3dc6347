#pragma once
// Between the shared part of the stop handling and each system's handlers.
#include "io/StopRequest.h"

namespace io {

// Notes request when it is the first; false when one was noted before.
// Safe in a signal handler.
bool noteStopRequest(StopRequest request);

// Calls remove for each noted temporary file, each once, and keeps the
// writers from reusing their slots. Safe in a signal handler when remove is.
void removeNotedTemporaries(void (*remove)(const char* path));

}  // namespace io
