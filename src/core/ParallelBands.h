#pragma once
// Work on the rows of one image split into contiguous bands, a few for each
// thread. The caller's work must give the same result however the rows are
// split, so the output never depends on the number of threads.
//
// A new thread may begin to run a millisecond or more after it was started
// on a loaded or virtual machine, longer than the bands of a whole image
// take. So the calling thread begins on the bands at once, every thread
// takes one band after another, and the call returns as soon as every band
// is done: it does not wait for a thread that began only when no band was
// left, which then ends without doing anything. Such threads are joined
// later, by finishBandThreads() on the thread that called forEachBand, once
// they have surely ended (after the image), or by its next forEachBand.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/CountedThread.h"

namespace parallelbands {

// A band holds a few of the rows a thread would get if the rows were split
// evenly: the threads take one band after another, so that a thread the
// system starts late, or runs slowly, takes fewer bands and the last band
// waits for no one.
constexpr size_t kBandsPerThread = 4;

// The bands of one call, shared with the threads that take them, which may
// outlive the call. The caller's work is reached only through a band taken,
// and every band is taken and done before the call returns. A band whose
// work throws counts as done; the call throws the first such exception once
// every band is done, on the calling thread.
struct BandQueue {
    size_t rows = 0;
    size_t bandRows = 0;
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::atomic<size_t> unfinished{0};
    const void* work = nullptr;
    void (*doBand)(const void* work, size_t begin, size_t end) = nullptr;
    // The thread that called forEachBand, which joins the threads started.
    std::thread::id caller;
    std::mutex failureMutex;
    std::exception_ptr failure;

    [[nodiscard]] bool bandsLeft() const { return next.load(std::memory_order_relaxed) < count; }

    void takeBands() {
        for (size_t band = next++; band < count; band = next++) {
            try {
                doBand(work, band * bandRows, std::min(rows, (band + 1) * bandRows));
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure) failure = std::current_exception();
            }
            unfinished.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
};

// The threads started for the bands of each calling thread that have not
// been joined yet. Never destroyed: a thread left at the program's end
// (a caller outside the image loop that called forEachBand only once) must
// not be destroyed unjoined.
class LateThreads {
public:
    static LateThreads& all() {
        static LateThreads* const threads = new LateThreads;
        return *threads;
    }

    // Keeps thread for caller; joins it at once where it cannot be kept.
    void keep(std::thread::id caller, std::thread thread) {
        try {
            const std::lock_guard<std::mutex> lock(mutex_);
            byCaller_[caller].push_back(std::move(thread));
        } catch (...) {
            if (thread.joinable()) thread.join();
        }
    }

    // Joins the threads kept for caller, those they started included.
    void joinAll(std::thread::id caller) {
        for (;;) {
            std::vector<std::thread> threads;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                const auto found = byCaller_.find(caller);
                if (found == byCaller_.end()) return;
                threads = std::move(found->second);
                byCaller_.erase(found);
            }
            for (std::thread& thread : threads) thread.join();
        }
    }

private:
    std::mutex mutex_;
    std::map<std::thread::id, std::vector<std::thread>> byCaller_;
};

inline void startBandTaker(const std::shared_ptr<BandQueue>& queue, size_t count);

// Starts count threads that take bands: one thread for the first half of
// them, which starts the rest of its half itself, then one for the other
// half, so that the last one begins after a few starts in a row, not after
// all of them.
inline void startBandTakers(const std::shared_ptr<BandQueue>& queue, size_t count) {
    while (count > 0) {
        const size_t share = (count + 1) / 2;
        count -= share;
        startBandTaker(queue, share);
    }
}

// Starts a thread that starts count - 1 more (startBandTakers) and takes
// bands; begun when no band is left, it starts none and ends. A thread that
// cannot be started leaves its bands to the others.
inline void startBandTaker(const std::shared_ptr<BandQueue>& queue, size_t count) {
    std::thread thread;
    try {
        thread = startCountedThread([queue, count] {
            if (!queue->bandsLeft()) return;
            startBandTakers(queue, count - 1);
            queue->takeBands();
        });
    } catch (const std::system_error&) {
        return;
    }
    LateThreads::all().keep(queue->caller, std::move(thread));
}

}  // namespace parallelbands

// Joins the threads that the calling thread's forEachBand calls started and
// did not wait for. The image loop calls it once an image is done.
inline void finishBandThreads() { parallelbands::LateThreads::all().joinAll(std::this_thread::get_id()); }

// Calls work(begin, end) for bands of rows covering 0..rows, on up to
// threadCount threads (the share of the run's thread budget the caller was
// given, the calling thread included; 0 counts as 1), each band on one of
// them, whichever is free. Returns once every band is done.
template <typename Work>
void forEachBand(size_t rows, unsigned threadCount, const Work& work) {
    if (rows == 0) return;
    const size_t threads = std::min<size_t>(std::max(threadCount, 1u), rows);
    if (threads == 1) {
        work(0, rows);
        return;
    }
    // The threads of an earlier call by this thread count against its share
    // until they have ended.
    finishBandThreads();
    auto queue = std::make_shared<parallelbands::BandQueue>();
    queue->rows = rows;
    queue->bandRows = (rows + threads * parallelbands::kBandsPerThread - 1) / (threads * parallelbands::kBandsPerThread);
    queue->count = (rows + queue->bandRows - 1) / queue->bandRows;
    queue->unfinished.store(queue->count);
    queue->work = &work;
    queue->doBand = [](const void* callerWork, size_t begin, size_t end) {
        (*static_cast<const Work*>(callerWork))(begin, end);
    };
    queue->caller = std::this_thread::get_id();
    // One start here, so that this thread begins on the bands at once; the
    // thread started starts the others.
    parallelbands::startBandTaker(queue, threads - 1);
    queue->takeBands();
    // The last bands are being done on threads that are running: waiting for
    // them without sleeping does not add the time a sleeping thread takes to
    // be woken.
    while (queue->unfinished.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    if (queue->failure) std::rethrow_exception(queue->failure);
}
