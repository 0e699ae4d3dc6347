#pragma once
// Schedulers for tests that work on a given number of threads, the calling
// one included: made once each and kept for the test program's run.
#include <map>
#include <memory>
#include <mutex>

#include "core/Scheduler.h"

namespace testsupport {

// A scheduler on which count threads work at once, the waiting one
// included; null for one thread or none.
inline Scheduler* threads(unsigned count) {
    if (count <= 1) return nullptr;
    static std::mutex mutex;
    static std::map<unsigned, std::unique_ptr<Scheduler>> made;
    const std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<Scheduler>& scheduler = made[count];
    if (!scheduler) scheduler = std::make_unique<Scheduler>(count - 1);
    return scheduler.get();
}

}  // namespace testsupport
