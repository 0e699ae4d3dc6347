// The bands of rows that the sensor corrections work on, on several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/CountedThread.h"
#include "core/ParallelBands.h"

namespace {

// Every row is worked on exactly once, whatever the number of rows and of
// threads, and every row is done when the call returns: the call waits for
// the bands, not for threads that began too late to take one. Those are
// joined by finishBandThreads, after which no thread of the calls runs.
TEST(ParallelBands, EveryRowIsDoneOnceWhenTheCallReturns) {
    for (size_t rows : {size_t(1), size_t(2), size_t(7), size_t(100), size_t(2638)})
        for (unsigned threads : {0u, 1u, 2u, 3u, 8u, 15u}) {
            std::vector<std::atomic<int>> done(rows);
            forEachBand(rows, threads, [&](size_t begin, size_t end) {
                ASSERT_LT(begin, end);
                ASSERT_LE(end, rows);
                // Some bands take a while, so that the others are taken by
                // whichever thread is free.
                if (begin % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                for (size_t y = begin; y < end; ++y) done[y].fetch_add(1);
            });
            for (size_t y = 0; y < rows; ++y)
                ASSERT_EQ(done[y].load(), 1) << "row " << y << " of " << rows << ", " << threads << " threads";
        }
    finishBandThreads();
    EXPECT_EQ(CountedThreads::running(), 0u);
}

// A call runs on its share of threads, the calling one included, and a
// call's threads that have not ended yet are joined before the next call on
// the same thread starts its own: calls one after the other, whose bands
// take long enough for every thread to begin, never run more threads than
// threads - 1 besides the caller.
TEST(ParallelBands, CallsOneAfterTheOtherKeepToTheirShare) {
    finishBandThreads();
    CountedThreads::resetPeak();
    for (int call = 0; call < 10; ++call)
        forEachBand(64, 4, [](size_t, size_t) { std::this_thread::sleep_for(std::chrono::microseconds(300)); });
    EXPECT_LE(CountedThreads::peak(), 3u);
    finishBandThreads();
    EXPECT_EQ(CountedThreads::running(), 0u);
}

// A band whose work throws leaves the others to be done, and the call throws
// once they are, on the calling thread, whichever thread the band was on.
TEST(ParallelBands, AnExceptionInABandIsThrownOnceEveryBandIsDone) {
    for (unsigned threads : {1u, 2u, 8u}) {
        std::atomic<size_t> rowsDone{0}, rowsFailed{0};
        EXPECT_THROW(forEachBand(400, threads,
                                 [&](size_t begin, size_t end) {
                                     if (begin == 0) {
                                         rowsFailed = end - begin;
                                         throw std::runtime_error("band failed");
                                     }
                                     std::this_thread::sleep_for(std::chrono::microseconds(100));
                                     rowsDone += end - begin;
                                 }),
                     std::runtime_error);
        EXPECT_EQ(rowsDone + rowsFailed, 400u) << threads << " threads";
        finishBandThreads();
    }
    EXPECT_EQ(CountedThreads::running(), 0u);
}

// Rows made ahead of a reader: whenever the reader asks for the rows up to
// some row, those are done, each once, whatever the threads did meanwhile;
// by the end every row is done once. With no thread of its own the reader
// makes the bands itself, none beyond the one that holds the last row asked
// for.
TEST(BandsAhead, TheRowsAskedForAreDoneOnceWhenTheReaderGetsThem) {
    for (size_t rows : {size_t(0), size_t(1), size_t(5), size_t(100), size_t(2638)})
        for (unsigned threads : {1u, 2u, 4u, 15u}) {
            std::vector<std::atomic<int>> done(rows);
            std::atomic<size_t> furthest{0};
            {
                BandsAhead ahead(rows, threads, [&](size_t begin, size_t end) {
                    if (begin % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
                    for (size_t y = begin; y < end; ++y) done[y].fetch_add(1);
                    size_t seen = furthest.load();
                    while (end > seen && !furthest.compare_exchange_weak(seen, end)) {
                    }
                });
                for (size_t asked = 0; asked < rows; asked += 1 + asked / 3) {
                    ahead.needRows(asked + 1);
                    for (size_t y = 0; y <= asked; ++y)
                        ASSERT_EQ(done[y].load(), 1) << "row " << y << " of " << rows << ", " << threads << " threads";
                    if (threads == 1) {
                        EXPECT_LE(furthest.load(), asked + rows / 4 + 1) << "made beyond the need";
                    }
                }
            }
            for (size_t y = 0; y < rows; ++y)
                ASSERT_EQ(done[y].load(), 1) << "row " << y << " of " << rows << ", " << threads << " threads";
        }
    finishBandThreads();
    EXPECT_EQ(CountedThreads::running(), 0u);
}

// A band whose work throws is the reader's exception once the rows it asked
// for are done, and the bands it did not ask for are still made by the end.
TEST(BandsAhead, AFailedBandIsThrownToTheReader) {
    for (unsigned threads : {1u, 4u}) {
        std::atomic<size_t> rowsDone{0};
        {
            BandsAhead ahead(400, threads, [&](size_t begin, size_t end) {
                if (begin == 0) throw std::runtime_error("band failed");
                rowsDone += end - begin;
            });
            EXPECT_THROW(ahead.needRows(1), std::runtime_error);
        }
        EXPECT_GT(rowsDone.load(), 0u);
        EXPECT_LT(rowsDone.load(), 400u);
    }
    finishBandThreads();
}

// Late bands that throw while the reader asks for the first rows: the
// reader's look at the failure and the helpers' setting of it must not race
// (ThreadSanitizer's build of the suite watches this), and the failure
// reaches the reader at the latest when it asks for the last rows.
TEST(BandsAhead, LateBandsThatThrowWhileTheReaderReadsTheFirstRows) {
    constexpr size_t kRows = 1600;
    for (int round = 0; round < 20; ++round) {
        std::atomic<size_t> rowsDone{0};
        bool thrown = false;
        {
            BandsAhead ahead(kRows, 4, [&](size_t begin, size_t end) {
                if (begin >= kRows / 2) throw std::runtime_error("late band failed");
                std::this_thread::sleep_for(std::chrono::microseconds(20));
                rowsDone += end - begin;
            });
            try {
                for (size_t asked = 1; asked <= kRows; asked += 7) ahead.needRows(asked);
                ahead.needRows(kRows);
            } catch (const std::runtime_error&) {
                thrown = true;
            }
        }
        EXPECT_TRUE(thrown) << "round " << round;
        EXPECT_LE(rowsDone.load(), kRows / 2);
    }
    finishBandThreads();
}

// The same with every band on threads at once: forEachBand throws a late
// band's failure after every band is done.
TEST(ParallelBands, LateBandsThatThrowAreThrownOnceEveryBandIsDone) {
    constexpr size_t kRows = 1600;
    for (int round = 0; round < 20; ++round) {
        std::atomic<size_t> rowsDone{0}, rowsFailed{0};
        EXPECT_THROW(forEachBand(kRows, 4,
                                 [&](size_t begin, size_t end) {
                                     if (begin >= kRows / 2) {
                                         rowsFailed += end - begin;
                                         throw std::runtime_error("late band failed");
                                     }
                                     rowsDone += end - begin;
                                 }),
                     std::runtime_error);
        EXPECT_EQ(rowsDone + rowsFailed, kRows) << "round " << round;
        finishBandThreads();
    }
}

}  // namespace
