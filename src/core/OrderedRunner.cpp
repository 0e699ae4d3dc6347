#include "core/OrderedRunner.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <vector>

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

// The items as pieces of one group of the scheduler, at most workers at
// once: each piece takes a worker number no other running item has.
class ParallelRun {
public:
    ParallelRun(size_t count, unsigned workers, const ItemWork& work)
        : work_(work), slots_(count), freeWorkers_(workers) {
        std::iota(freeWorkers_.begin(), freeWorkers_.end(), 0u);
    }

    void runItem(size_t n) {
        unsigned worker = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            worker = freeWorkers_.back();
            freeWorkers_.pop_back();
        }
        Slot slot;
        try {
            work_(n, worker);
        } catch (...) {
            slot.failure = std::current_exception();
        }
        slot.done = true;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            slots_[n] = std::move(slot);
            freeWorkers_.push_back(worker);
            // Notified under the lock: the run may end as soon as it is released.
            finished_.notify_all();
        }
    }

    // Waits until item n is done; returns what its work threw, if anything.
    std::exception_ptr wait(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return slots_[n].done; });
        return slots_[n].failure;
    }

private:
    const ItemWork& work_;
    std::vector<Slot> slots_;
    // Never more than the workers running at once, so never empty when an
    // item begins; room for every number is made here.
    std::vector<unsigned> freeWorkers_;
    std::mutex mutex_;
    std::condition_variable finished_;
};

}  // namespace

void runInOrder(Scheduler* scheduler, size_t count, unsigned workers, const ItemWork& work,
                const ItemDelivery& deliver) {
    if (workers <= 1 || count <= 1 || !scheduler || !scheduler->start()) {
        runOneAfterTheOther(count, work, deliver);
        return;
    }
    ParallelRun run(count, workers, work);
    const auto item = [&run](size_t n) { run.runItem(n); };
    Scheduler::Group items(scheduler, count, item, workers);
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
    items.cancel();
    if (failure) std::rethrow_exception(failure);
}
