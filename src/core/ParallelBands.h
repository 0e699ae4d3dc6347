#pragma once
// Work on the rows of one image split into contiguous bands, one band per
// thread. The caller's work must give the same result however the rows are
// split, so the output never depends on the number of threads.
#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>

#include "core/CountedThread.h"

namespace parallelbands {

// Bands first..last (of bandRows rows each, the last one shorter) worked on:
// a thread is started for the upper half, which splits it the same way, and
// the calling thread goes on with the lower half. So the threads start one
// another, and the last one starts after a few thread starts in a row, not
// after all of them.
template <typename Work>
void workBands(size_t first, size_t last, size_t bandRows, size_t rows, const Work& work) {
    if (last - first == 1) {
        work(first * bandRows, std::min(rows, (first + 1) * bandRows));
        return;
    }
    const size_t middle = first + (last - first) / 2;
    const auto upper = [&work, middle, last, bandRows, rows] { workBands(middle, last, bandRows, rows, work); };
    std::thread thread;
    try {
        thread = startCountedThread(upper);
    } catch (const std::system_error&) {
        upper();
    }
    workBands(first, middle, bandRows, rows, work);
    if (thread.joinable()) thread.join();
}

}  // namespace parallelbands

// Calls work(begin, end) for bands of rows covering 0..rows, on up to
// threadCount threads (the share of the run's thread budget the caller was
// given, the calling thread included; 0 counts as 1); the calling thread
// takes the first band. If a thread cannot be started, the thread that was
// to start it works its bands.
template <typename Work>
void forEachBand(size_t rows, unsigned threadCount, const Work& work) {
    if (rows == 0) return;
    const size_t bands = std::min<size_t>(std::max(threadCount, 1u), rows);
    const size_t bandRows = (rows + bands - 1) / bands;
    parallelbands::workBands(0, (rows + bandRows - 1) / bandRows, bandRows, rows, work);
}
