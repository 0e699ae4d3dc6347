// The bands of rows that the sensor corrections and the repair work on, on
// the threads of a scheduler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/ParallelBands.h"
#include "support/TestThreads.h"

namespace {

using testsupport::threads;

// Every row is worked on exactly once, whatever the number of rows and of
// threads, and every row is done when the call returns.
TEST(ParallelBands, EveryRowIsDoneOnceWhenTheCallReturns) {
    for (size_t rows : {size_t(1), size_t(2), size_t(7), size_t(100), size_t(2638)})
        for (unsigned count : {1u, 2u, 3u, 8u, 15u}) {
            std::vector<std::atomic<int>> done(rows);
            forEachBand(threads(count), rows, [&](size_t begin, size_t end) {
                ASSERT_LT(begin, end);
                ASSERT_LE(end, rows);
                // Some bands take a while, so that the others are taken by
                // whichever thread is free.
                if (begin % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                for (size_t y = begin; y < end; ++y) done[y].fetch_add(1);
            });
            for (size_t y = 0; y < rows; ++y)
                ASSERT_EQ(done[y].load(), 1) << "row " << y << " of " << rows << ", " << count << " threads";
        }
}

// A band whose work throws leaves the others to be done, and the call throws
// once they are, on the calling thread, whichever thread the band was on:
// the first band or late ones.
TEST(ParallelBands, AnExceptionInABandIsThrownOnceEveryBandIsDone) {
    constexpr size_t kRows = 1600;
    for (const bool late : {false, true})
        for (unsigned count : {1u, 2u, 4u, 8u}) {
            if (late && count == 1) continue;  // one thread does all rows as one band
            std::atomic<size_t> rowsDone{0}, rowsFailed{0};
            EXPECT_THROW(forEachBand(threads(count), kRows,
                                     [&](size_t begin, size_t end) {
                                         if (late ? begin >= kRows / 2 : begin == 0) {
                                             rowsFailed += end - begin;
                                             throw std::runtime_error("band failed");
                                         }
                                         std::this_thread::sleep_for(std::chrono::microseconds(50));
                                         rowsDone += end - begin;
                                     }),
                         std::runtime_error);
            EXPECT_EQ(rowsDone + rowsFailed, kRows) << count << " threads, late " << late;
        }
}

// Rows made ahead of a reader: whenever the reader asks for the rows up to
// some row, those are done, each once, whatever the threads did meanwhile;
// after finish() every row is done once. With no thread of its own the
// reader makes the bands itself, none beyond the one that holds the last row
// asked for.
TEST(BandsAhead, TheRowsAskedForAreDoneOnceWhenTheReaderGetsThem) {
    for (size_t rows : {size_t(0), size_t(1), size_t(5), size_t(100), size_t(2638)})
        for (unsigned count : {1u, 2u, 4u, 15u}) {
            std::vector<std::atomic<int>> done(rows);
            std::atomic<size_t> furthest{0};
            BandsAhead ahead(threads(count), rows, [&](size_t begin, size_t end) {
                if (begin % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
                for (size_t y = begin; y < end; ++y) done[y].fetch_add(1);
                size_t seen = furthest.load();
                while (end > seen && !furthest.compare_exchange_weak(seen, end)) {
                }
            });
            for (size_t asked = 0; asked < rows; asked += 1 + asked / 3) {
                ahead.needRows(asked + 1);
                for (size_t y = 0; y <= asked; ++y)
                    ASSERT_EQ(done[y].load(), 1) << "row " << y << " of " << rows << ", " << count << " threads";
                if (count == 1) {
                    EXPECT_LE(furthest.load(), asked + rows / 4 + 1) << "made beyond the need";
                }
            }
            ahead.finish();
            for (size_t y = 0; y < rows; ++y)
                ASSERT_EQ(done[y].load(), 1) << "row " << y << " of " << rows << ", " << count << " threads";
        }
}

// Late bands that throw while the reader asks for the first rows: the
// reader's look at the failure and the threads' setting of it must not race
// (ThreadSanitizer's build of the suite watches this), and the failure
// reaches the reader at the latest when it asks for the last rows, never
// lost.
TEST(BandsAhead, LateBandsThatThrowReachTheReader) {
    constexpr size_t kRows = 1600;
    for (int round = 0; round < 20; ++round) {
        std::atomic<size_t> rowsDone{0};
        bool thrown = false;
        {
            BandsAhead ahead(threads(4), kRows, [&](size_t begin, size_t end) {
                if (begin >= kRows / 2) throw std::runtime_error("late band failed");
                std::this_thread::sleep_for(std::chrono::microseconds(20));
                rowsDone += end - begin;
            });
            try {
                for (size_t asked = 1; asked <= kRows; asked += 7) ahead.needRows(asked);
                ahead.finish();
            } catch (const std::runtime_error&) {
                thrown = true;
            }
        }
        EXPECT_TRUE(thrown) << "round " << round;
        EXPECT_LE(rowsDone.load(), kRows / 2);
    }
}

// A failed first band is the reader's exception once the rows it asked for
// are done.
TEST(BandsAhead, AFailedBandIsThrownToTheReader) {
    for (unsigned count : {1u, 4u}) {
        BandsAhead ahead(threads(count), 400, [&](size_t begin, size_t) {
            if (begin == 0) throw std::runtime_error("band failed");
        });
        EXPECT_THROW(ahead.needRows(1), std::runtime_error);
        EXPECT_THROW(ahead.finish(), std::runtime_error);
    }
}

}  // namespace
