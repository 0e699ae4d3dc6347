#pragma once
// Work on the rows of one image split into contiguous bands, a few for each
// thread of the run's scheduler (core/Scheduler.h), which take one band
// after another, so that a thread that is busy elsewhere or runs slowly
// takes fewer bands and the last band waits for no one. The caller's work
// must give the same result however the rows are split, so the output never
// depends on the number of threads.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/Scheduler.h"

namespace parallelbands {

// A band holds a few of the rows a thread would get if the rows were split
// evenly over every thread that may work on them.
constexpr size_t kBandsPerThread = 4;

// The rows of one band when rows rows are split for the threads of scheduler.
[[nodiscard]] inline size_t bandRowsFor(size_t rows, const Scheduler* scheduler) {
    const size_t bands = size_t(workingThreads(scheduler)) * kBandsPerThread;
    return std::max<size_t>(1, (rows + bands - 1) / bands);
}

}  // namespace parallelbands

// Calls work(begin, end) for bands of rows covering 0..rows, on the threads
// of scheduler and the calling thread (only the calling one without a
// scheduler), each band on one of them, whichever is free. Returns once
// every band is done; a band whose work throws counts as done, and the call
// throws its exception then.
template <typename Work>
void forEachBand(Scheduler* scheduler, size_t rows, const Work& work) {
    if (rows == 0) return;
    if (workingThreads(scheduler) == 1 || rows == 1) {
        work(size_t(0), rows);
        return;
    }
    const size_t bandRows = parallelbands::bandRowsFor(rows, scheduler);
    const size_t bands = (rows + bandRows - 1) / bandRows;
    forEachPiece(scheduler, bands, [&](size_t band) { work(band * bandRows, std::min(rows, (band + 1) * bandRows)); });
}

// Bands of rows done ahead of a reader that needs them in order (a writer of
// the rows): the scheduler's threads take the bands from the last one down,
// and the reader, asking for the rows up to some row, does itself each of
// those bands that no thread has taken yet and waits for those being done.
// So the reader never waits for a thread to begin, and with no thread at all
// it does every band itself just before it needs it.
class BandsAhead {
public:
    // The bands of rows 0..rows; work(begin, end) does one band.
    BandsAhead(Scheduler* scheduler, size_t rows, std::function<void(size_t, size_t)> work)
        : work_(std::move(work)),
          rows_(rows),
          bandRows_(parallelbands::bandRowsFor(rows, scheduler)),
          state_((rows + bandRows_ - 1) / bandRows_, Band::Free),
          fromBack_(state_.size()) {
        if (workingThreads(scheduler) > 1) helpers_.emplace(scheduler, state_.size(), takeFromBack_);
    }

    // Bands no one has begun are left undone (an owner that needs every row
    // asks for them, finish()); waits for those being done.
    ~BandsAhead() { helpers_.reset(); }

    BandsAhead(const BandsAhead&) = delete;
    BandsAhead& operator=(const BandsAhead&) = delete;

    // Returns once rows 0..end (at most all rows) are done; throws the first
    // exception of a band's work once they are, whichever band it was, so
    // that a failure of a band far ahead is not left until the last rows.
    void needRows(size_t end) {
        const size_t bands = (std::min(end, rows_) + bandRows_ - 1) / bandRows_;
        std::unique_lock<std::mutex> lock(mutex_);
        while (firstUndone_ < bands) {
            const Band state = state_[firstUndone_];
            if (state == Band::Done) {
                ++firstUndone_;
            } else if (state == Band::Free) {
                state_[firstUndone_] = Band::Taken;
                lock.unlock();
                runBand(firstUndone_);
                lock.lock();
            } else {
                bandDone_.wait(lock);
            }
        }
        if (failure_) {
            const std::exception_ptr failure = failure_;
            lock.unlock();
            std::rethrow_exception(failure);
        }
    }

    // Returns once every row is done, throwing the first failure of a band.
    void finish() { needRows(rows_); }

private:
    enum class Band : uint8_t { Free, Taken, Done };

    // A helper's piece: the last band no one has taken, if the reader has not
    // come to it (it has then taken every band below it too).
    void takeLastFreeBand() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (fromBack_ == 0 || state_[fromBack_ - 1] != Band::Free) {
            fromBack_ = 0;
            return;
        }
        const size_t band = --fromBack_;
        state_[band] = Band::Taken;
        lock.unlock();
        runBand(band);
    }

    void runBand(size_t band) {
        std::exception_ptr failure;
        try {
            work_(band * bandRows_, std::min(rows_, (band + 1) * bandRows_));
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            state_[band] = Band::Done;
            if (failure && !failure_) failure_ = failure;
        }
        bandDone_.notify_all();
    }

    std::function<void(size_t, size_t)> work_;
    const size_t rows_;
    const size_t bandRows_;
    std::mutex mutex_;
    std::condition_variable bandDone_;
    // Under mutex_:
    std::vector<Band> state_;
    size_t fromBack_;
    size_t firstUndone_ = 0;
    std::exception_ptr failure_;
    const std::function<void(size_t)> takeFromBack_ = [this](size_t) { takeLastFreeBand(); };
    // Last: it ends first, once no helper uses the members above.
    std::optional<Scheduler::Group> helpers_;
};
