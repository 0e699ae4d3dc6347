#pragma once
// Work on the rows of one image split into contiguous bands, one band per
// thread. The caller's work must give the same result however the rows are
// split, so the output never depends on the number of threads.
#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

#include "core/CountedThread.h"

// Calls work(begin, end) for bands of rows covering 0..rows, on up to
// threadCount threads (the share of the run's thread budget the caller was
// given, the calling thread included; 0 counts as 1); the calling thread
// takes the first band. If a thread cannot be started, the calling thread
// works its band.
template <typename Work>
void forEachBand(size_t rows, unsigned threadCount, const Work& work) {
    if (rows == 0) return;
    const size_t bands = std::min<size_t>(std::max(threadCount, 1u), rows);
    const size_t bandRows = (rows + bands - 1) / bands;
    std::vector<std::thread> threads;
    threads.reserve(bands - 1);
    for (size_t begin = bandRows; begin < rows; begin += bandRows) {
        const size_t end = std::min(rows, begin + bandRows);
        try {
            threads.push_back(startCountedThread([&work, begin, end] { work(begin, end); }));
        } catch (const std::system_error&) {
            work(begin, end);
        }
    }
    work(size_t(0), std::min(rows, bandRows));
    for (auto& thread : threads) thread.join();
}
