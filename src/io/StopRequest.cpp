// What the stop handlers of both systems share: the request noted and the
// slots of the temporary files a second request removes.
#include "io/StopRequest.h"

#include <atomic>
#include <cstring>

#include "io/StopRequestPlatform.h"

namespace io {

namespace {

// A signal handler may only touch atomics that need no lock.
static_assert(std::atomic<int>::is_always_lock_free, "the handlers need lock-free atomics");

std::atomic<int> requested{static_cast<int>(StopRequest::None)};

// A slot is free, being filled or emptied by its writer, holding a path,
// or taken by the handler that removes the file.
enum SlotState : int { Free, Busy, Held, Removing };
constexpr int kSlots = 64;
constexpr size_t kPathBytes = 4096;

struct Slot {
    std::atomic<int> state{Free};
    char path[kPathBytes] = {};
};
Slot slots[kSlots];

}  // namespace

StopRequest stopRequested() { return static_cast<StopRequest>(requested.load(std::memory_order_relaxed)); }

bool noteStopRequest(StopRequest request) {
    int none = static_cast<int>(StopRequest::None);
    return requested.compare_exchange_strong(none, static_cast<int>(request));
}

int noteTemporaryFile(const std::string& path) {
    if (path.size() >= kPathBytes) return -1;
    for (int n = 0; n < kSlots; ++n) {
        int expected = Free;
        if (!slots[n].state.compare_exchange_strong(expected, Busy)) continue;
        std::memcpy(slots[n].path, path.c_str(), path.size() + 1);
        slots[n].state.store(Held);
        return n;
    }
    return -1;
}

void forgetTemporaryFile(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    // A handler that took the slot removes the file and ends the process:
    // the slot is then never used again.
    int expected = Held;
    if (slots[slot].state.compare_exchange_strong(expected, Busy)) slots[slot].state.store(Free);
}

void removeNotedTemporaries(void (*remove)(const char* path)) {
    for (Slot& slot : slots) {
        int expected = Held;
        if (slot.state.compare_exchange_strong(expected, Removing)) remove(slot.path);
    }
}

}  // namespace io
