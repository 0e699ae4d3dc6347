#pragma once
// Work on the rows of one image split into contiguous bands, a few for each
// thread. The caller's work must give the same result however the rows are
// split, so the output never depends on the number of threads.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>

#include "core/CountedThread.h"

namespace parallelbands {

// A band holds a few of the rows a thread would get if the rows were split
// evenly: the threads take one band after another, so that a thread the
// system starts late, or runs slowly, takes fewer bands and the last band
// waits for no one.
constexpr size_t kBandsPerThread = 4;

// take() on count threads, the calling one included: a thread is started
// for the upper half of them, which starts its own half the same way, so
// that the last one starts after a few thread starts in a row, not after
// all of them. A thread that cannot be started leaves its bands to the
// others.
template <typename Take>
void takeOnThreads(size_t count, const Take& take) {
    if (count <= 1) {
        take();
        return;
    }
    const size_t upper = count / 2;
    std::thread thread;
    try {
        thread = startCountedThread([&take, upper] { takeOnThreads(upper, take); });
    } catch (const std::system_error&) {
    }
    takeOnThreads(count - upper, take);
    if (thread.joinable()) thread.join();
}

}  // namespace parallelbands

// Calls work(begin, end) for bands of rows covering 0..rows, on up to
// threadCount threads (the share of the run's thread budget the caller was
// given, the calling thread included; 0 counts as 1), each band on one of
// them, whichever is free.
template <typename Work>
void forEachBand(size_t rows, unsigned threadCount, const Work& work) {
    if (rows == 0) return;
    const size_t threads = std::min<size_t>(std::max(threadCount, 1u), rows);
    if (threads == 1) {
        work(0, rows);
        return;
    }
    const size_t bandRows = (rows + threads * parallelbands::kBandsPerThread - 1) / (threads * parallelbands::kBandsPerThread);
    const size_t bands = (rows + bandRows - 1) / bandRows;
    std::atomic<size_t> next{0};
    const auto take = [&] {
        for (size_t band = next++; band < bands; band = next++) work(band * bandRows, std::min(rows, (band + 1) * bandRows));
    };
    parallelbands::takeOnThreads(threads, take);
}
