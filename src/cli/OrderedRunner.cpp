#include "cli/OrderedRunner.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/CountedThread.h"

namespace {

void runOneAfterTheOther(size_t count, const ItemWork& work, const ItemDelivery& deliver) {
    for (size_t n = 0; n < count; ++n) {
        work(n, 0);
        if (!deliver(n)) return;
    }
}

// An item's state in the run, set by its worker under the lock.
struct Slot {
    std::exception_ptr failure;
    bool done = false;
};

class ParallelRun {
public:
    ParallelRun(size_t count, const ItemWork& work) : work_(work), slots_(count) {}

    // Takes the next item not yet started until there is none or the run stops.
    void workLoop(unsigned worker) {
        for (;;) {
            size_t n = 0;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (stopped_ || next_ == slots_.size()) return;
                n = next_++;
            }
            Slot slot;
            try {
                work_(n, worker);
            } catch (...) {
                // An exception leaving the thread would terminate the program, so it is kept for
                // the calling thread, and this worker goes on to the next item.
                slot.failure = std::current_exception();
            }
            slot.done = true;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                slots_[n] = std::move(slot);
            }
            finished_.notify_all();
        }
    }

    // Waits until item n is done; returns what its work threw, if anything.
    std::exception_ptr wait(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return slots_[n].done; });
        return slots_[n].failure;
    }

    void stop() {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }

private:
    const ItemWork& work_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable finished_;
    size_t next_ = 0;
    bool stopped_ = false;
};

}  // namespace

void runInOrder(size_t count, unsigned workers, const ItemWork& work, const ItemDelivery& deliver) {
    if (workers <= 1 || count <= 1) {
        runOneAfterTheOther(count, work, deliver);
        return;
    }
    ParallelRun run(count, work);
    std::vector<std::thread> threads;
    const size_t threadCount = std::min(size_t(workers), count);
    // Room for every thread first: a thread started must never be left
    // unjoined by a failed push_back.
    threads.reserve(threadCount);
    try {
        for (size_t i = 0; i < threadCount; ++i) {
            const auto worker = static_cast<unsigned>(i);
            threads.push_back(startCountedThread([&run, worker] { run.workLoop(worker); }));
        }
    } catch (const std::system_error&) {
        // The system gave fewer threads than asked for: the ones there do the work.
    }
    if (threads.empty()) {
        runOneAfterTheOther(count, work, deliver);
        return;
    }

    std::exception_ptr failure;
    for (size_t n = 0; n < count && !failure; ++n) {
        failure = run.wait(n);
        if (failure) break;
        try {
            if (!deliver(n)) break;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    run.stop();
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}
