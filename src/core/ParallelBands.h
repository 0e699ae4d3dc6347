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
// later, by finishBandThreads() on the thread that called forEachBand (or
// made a BandsAhead), once they have surely ended (after the image), or by
// its next call.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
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
//
// The bands of forEachBand are taken in order by every thread. Those done
// ahead of a reader (BandsAhead) are taken by the threads from the last one
// down and by the reader from the first one up, each band claimed by one of
// them: the threads work far from the rows the reader needs next, so that
// the reader seldom waits for a band that a thread is still doing.
struct BandQueue {
    enum class Band : uint8_t { Free, Taken, Done };

    size_t rows = 0;
    size_t bandRows = 0;
    size_t count = 0;
    std::atomic<size_t> next{0};  // forEachBand's next band
    std::atomic<size_t> unfinished{0};
    // Ahead of a reader: each band's state, and the bands below fromBack,
    // which the threads have not come to yet.
    std::unique_ptr<std::atomic<Band>[]> state;
    std::atomic<size_t> fromBack{0};
    const void* work = nullptr;
    void (*doBand)(const void* work, size_t begin, size_t end) = nullptr;
    // The thread that called forEachBand, which joins the threads started.
    std::thread::id caller;
    std::mutex failureMutex;
    std::exception_ptr failure;

    // The bands of threads threads over rows rows; aheadOfReader for BandsAhead.
    BandQueue(size_t rowCount, size_t threads, bool aheadOfReader)
        : rows(rowCount),
          bandRows(std::max<size_t>(1, (rowCount + threads * kBandsPerThread - 1) / (threads * kBandsPerThread))) {
        count = (rows + bandRows - 1) / bandRows;
        unfinished.store(count);
        if (!aheadOfReader) return;
        state.reset(new std::atomic<Band>[count]);
        for (size_t band = 0; band < count; ++band) state[band].store(Band::Free, std::memory_order_relaxed);
        fromBack.store(count);
    }

    [[nodiscard]] bool bandsLeft() const {
        if (!state) return next.load(std::memory_order_relaxed) < count;
        const size_t below = fromBack.load(std::memory_order_relaxed);
        return below > 0 && state[below - 1].load(std::memory_order_relaxed) == Band::Free;
    }

    // The band claimed for the caller, if no one else claimed it first.
    bool claim(size_t band) {
        Band free = Band::Free;
        return state[band].compare_exchange_strong(free, Band::Taken, std::memory_order_acq_rel);
    }

    void run(size_t band) {
        try {
            doBand(work, band * bandRows, std::min(rows, (band + 1) * bandRows));
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = std::current_exception();
        }
        if (state) state[band].store(Band::Done, std::memory_order_release);
        unfinished.fetch_sub(1, std::memory_order_acq_rel);
    }

    // Throws the first exception of a band's work, if a band has failed by
    // now. The lock orders this look with the threads' setting of it.
    void throwFailure() {
        std::exception_ptr first;
        {
            const std::lock_guard<std::mutex> lock(failureMutex);
            first = failure;
        }
        if (first) std::rethrow_exception(first);
    }

    // Takes bands until none is left for the calling thread.
    void takeBands() {
        if (!state) {
            for (size_t band = next++; band < count; band = next++) run(band);
            return;
        }
        // From the last band down, until one that the reader has claimed:
        // it has claimed every band below that one too.
        for (size_t below = fromBack.load(); below > 0;) {
            if (!fromBack.compare_exchange_weak(below, below - 1)) continue;
            if (!claim(below - 1)) return;
            run(below - 1);
            below = fromBack.load();
        }
    }

    // Set up to call work(begin, end) for each band.
    template <typename Work>
    void setWork(const Work& callerWork) {
        work = &callerWork;
        doBand = [](const void* w, size_t begin, size_t end) { (*static_cast<const Work*>(w))(begin, end); };
        caller = std::this_thread::get_id();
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

// Joins the threads that the calling thread's forEachBand calls and
// BandsAhead started and did not wait for. The image loop calls it once an
// image is done.
inline void finishBandThreads() { parallelbands::LateThreads::all().joinAll(std::this_thread::get_id()); }

namespace parallelbands {

// The bands of rows 0..rows for up to threadCount threads, the calling one
// included (0 counts as 1, and no more threads than rows), with
// work(begin, end) doing one band, and the threads besides the calling one
// started. One start here, so that the calling thread begins on the bands at
// once; the thread started starts the others. The threads of an earlier
// call by this thread count against its share until they have ended, so
// they are joined first.
template <typename Work>
std::shared_ptr<BandQueue> startBands(size_t rows, unsigned threadCount, const Work& work, bool aheadOfReader) {
    const size_t threads = std::min<size_t>(std::max(threadCount, 1u), std::max<size_t>(rows, 1));
    auto queue = std::make_shared<BandQueue>(rows, threads, aheadOfReader);
    queue->setWork(work);
    if (threads == 1) return queue;
    finishBandThreads();
    startBandTaker(queue, threads - 1);
    return queue;
}

}  // namespace parallelbands

// Calls work(begin, end) for bands of rows covering 0..rows, on up to
// threadCount threads (the share of the run's thread budget the caller was
// given, the calling thread included; 0 counts as 1), each band on one of
// them, whichever is free. Returns once every band is done.
template <typename Work>
void forEachBand(size_t rows, unsigned threadCount, const Work& work) {
    if (rows == 0) return;
    if (threadCount <= 1 || rows == 1) {
        work(0, rows);
        return;
    }
    const auto queue = parallelbands::startBands(rows, threadCount, work, false);
    queue->takeBands();
    // The last bands are being done on threads that are running: waiting for
    // them without sleeping does not add the time a sleeping thread takes to
    // be woken.
    while (queue->unfinished.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    queue->throwFailure();
}

// Bands of rows done ahead of a reader that needs them in order (a writer of
// the rows): threads of the caller's share take the bands from the last one
// down, and the reader, asking for the rows up to some row, does itself each
// of those bands that no thread has taken yet and waits for those being
// done. So the reader never waits for a thread to begin, and with no thread
// at all it does every band itself just before it needs it.
class BandsAhead {
public:
    // Starts the bands of rows 0..rows on up to threadCount threads, the
    // reader's included (0 counts as 1); work(begin, end) does one band.
    BandsAhead(size_t rows, unsigned threadCount, std::function<void(size_t, size_t)> work)
        : work_(std::move(work)), queue_(parallelbands::startBands(rows, threadCount, work_, true)) {}

    // Every band is done before the work goes.
    ~BandsAhead() {
        try {
            needRows(queue_->rows);
        } catch (...) {
            // Only needRows reports a failed band; nothing is left to do here.
        }
    }

    BandsAhead(const BandsAhead&) = delete;
    BandsAhead& operator=(const BandsAhead&) = delete;

    // Returns once rows 0..end (at most all rows) are done; throws the first
    // exception of a band's work once they are, whichever band it was, so
    // that a failure of a band far ahead is not left until the last rows.
    void needRows(size_t end) {
        parallelbands::BandQueue& queue = *queue_;
        const size_t bands = (std::min(end, queue.rows) + queue.bandRows - 1) / queue.bandRows;
        while (firstUndone_ < bands) {
            const auto state = queue.state[firstUndone_].load(std::memory_order_acquire);
            if (state == parallelbands::BandQueue::Band::Done) {
                ++firstUndone_;
            } else if (state == parallelbands::BandQueue::Band::Free && queue.claim(firstUndone_)) {
                queue.run(firstUndone_);
            } else {
                std::this_thread::yield();
            }
        }
        queue.throwFailure();
    }

private:
    std::function<void(size_t, size_t)> work_;
    std::shared_ptr<parallelbands::BandQueue> queue_;
    size_t firstUndone_ = 0;
};
