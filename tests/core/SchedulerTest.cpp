// The run's scheduler: its groups of pieces, the images of a folder in
// order on it, and the thread budget that sizes it.
#include "core/Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/CountedThread.h"
#include "core/OrderedRunner.h"
#include "core/ThreadBudget.h"

namespace {

void pause(int microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); }

// Every piece is done exactly once before wait() returns, never more of
// them at once than the group allows, on a scheduler of any size, none
// included.
TEST(Scheduler, EveryPieceIsDoneOnceAndTheLimitKept) {
    for (unsigned threads : {0u, 1u, 3u, 8u}) {
        Scheduler scheduler(threads);
        for (size_t most : {size_t(0), size_t(1), size_t(2)})
            for (size_t count : {size_t(0), size_t(1), size_t(50)}) {
                std::vector<std::atomic<int>> done(count);
                std::atomic<size_t> running{0}, mostSeen{0};
                const auto piece = [&](size_t i) {
                    const size_t now = ++running;
                    size_t seen = mostSeen.load();
                    while (now > seen && !mostSeen.compare_exchange_weak(seen, now)) {
                    }
                    if (i % 4 == 0) pause(100);
                    done[i].fetch_add(1);
                    --running;
                };
                Scheduler::Group group(&scheduler, count, piece, most);
                group.wait();
                for (size_t i = 0; i < count; ++i)
                    ASSERT_EQ(done[i].load(), 1) << "piece " << i << ", " << threads << " threads, most " << most;
                if (most != 0) {
                    EXPECT_LE(mostSeen.load(), most) << threads << " threads";
                }
            }
    }
}

// A piece that throws leaves the others to be done; wait() throws the first
// exception once no piece runs any more, and only then.
TEST(Scheduler, AnExceptionIsThrownOnceEveryPieceIsDone) {
    for (unsigned threads : {0u, 3u}) {
        Scheduler scheduler(threads);
        std::atomic<size_t> done{0}, running{0};
        std::atomic<bool> runningAtThrow{false};
        const auto piece = [&](size_t i) {
            ++running;
            pause(200);
            --running;
            ++done;
            if (i % 7 == 3) throw std::runtime_error("piece " + std::to_string(i));
        };
        Scheduler::Group group(&scheduler, 40, piece);
        try {
            group.wait();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error&) {
            runningAtThrow = running.load() != 0;
        }
        EXPECT_EQ(done.load(), 40u) << threads << " threads";
        EXPECT_FALSE(runningAtThrow.load());
    }
}

// A group that goes begins no more pieces and waits for those being done,
// so nothing of it runs once it is gone.
TEST(Scheduler, AGroupThatGoesLeavesNoPieceRunning) {
    Scheduler scheduler(4);
    std::atomic<size_t> begun{0}, ended{0};
    const auto piece = [&](size_t) {
        ++begun;
        pause(2000);
        ++ended;
    };
    {
        Scheduler::Group group(&scheduler, 1000, piece);
        pause(1000);
    }
    EXPECT_EQ(begun.load(), ended.load());
    EXPECT_LT(begun.load(), 1000u);
}

// The threads are started once, counted while they run, and groups within
// groups (images, their bands) start none: the threads running stay those
// of the scheduler.
TEST(Scheduler, GroupsWithinGroupsKeepToTheSchedulersThreads) {
    // Threads of schedulers that other tests of this process keep are
    // counted too: only those beyond them are this scheduler's.
    const unsigned before = CountedThreads::running();
    CountedThreads::resetPeak();
    {
        Scheduler scheduler(5);
        EXPECT_EQ(scheduler.threads(), 5u);
        const auto band = [](size_t) { pause(50); };
        const auto image = [&](size_t) {
            for (int step = 0; step < 3; ++step) {
                Scheduler::Group bands(&scheduler, 20, band);
                bands.wait();
            }
        };
        Scheduler::Group images(&scheduler, 12, image, 3);
        images.wait();
        EXPECT_LE(CountedThreads::peak(), before + 5);
    }
    EXPECT_EQ(CountedThreads::running(), before);
}

// Images that each offer many small groups one after the other, as a
// streamed image offers its raw digest a few pieces at a time: every piece
// is done once, and no thread touches a group once its maker has gone on
// (the sanitizer builds see a group used after its end).
TEST(Scheduler, ManySmallGroupsFromImagesAtOnceEachEndCleanly) {
    for (unsigned threads : {2u, 7u}) {
        Scheduler scheduler(threads);
        constexpr size_t images = 6, groupsEach = 300;
        std::vector<std::atomic<int>> done(images * groupsEach * 3);
        const auto image = [&](size_t n) {
            for (size_t g = 0; g < groupsEach; ++g) {
                const size_t first = (n * groupsEach + g) * 3;
                const auto piece = [&, first](size_t i) { done[first + i].fetch_add(1); };
                Scheduler::Group group(&scheduler, 1 + g % 3, piece);
                if (g % 5 != 4) group.wait();  // else it goes unwaited: cancelled
            }
        };
        Scheduler::Group all(&scheduler, images, image, 4);
        all.wait();
        for (size_t n = 0; n < images * groupsEach; ++n) {
            const size_t g = n % groupsEach, pieces = 1 + g % 3;
            for (size_t i = 0; i < 3; ++i) {
                const int times = done[n * 3 + i].load();
                if (i >= pieces) {
                    ASSERT_EQ(times, 0) << "group " << n;
                } else if (g % 5 == 4) {
                    ASSERT_LE(times, 1) << "cancelled group " << n << ", " << threads << " threads";
                } else {
                    ASSERT_EQ(times, 1) << "group " << n << ", " << threads << " threads";
                }
            }
        }
    }
}

// Work from several images is interleaved: once the first image is done,
// the threads it leaves free take the bands of the last one, beside the
// thread that works on it.
TEST(Scheduler, TheLastImageGetsTheThreadsTheOthersLeft) {
    Scheduler scheduler(4);
    std::mutex mutex;
    std::set<std::thread::id> helpersOfLast;
    const auto band = [&](size_t) {
        pause(2000);
        const std::lock_guard<std::mutex> lock(mutex);
        helpersOfLast.insert(std::this_thread::get_id());
    };
    const auto image = [&](size_t n) {
        if (n == 0) return;  // the first image has nothing to do
        Scheduler::Group bands(&scheduler, 40, band);
        bands.wait();
    };
    Scheduler::Group images(&scheduler, 2, image, 2);
    images.wait();
    EXPECT_GE(helpersOfLast.size(), 3u);
}

// Item n takes longer the smaller n is, so later items finish first.
void slowFirst(size_t n, size_t count, std::vector<std::string>& outputs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * (count - n)));
    outputs[n] = "item " + std::to_string(n) + "\n";
}

TEST(OrderedRunner, DeliversInListOrderWhateverFinishesFirst) {
    constexpr size_t count = 12;
    Scheduler scheduler(16);
    for (unsigned workers : {1u, 3u, 16u}) {
        std::vector<std::string> outputs(count);
        std::vector<std::atomic<bool>> busy(workers);
        std::string output;
        runInOrder(
            &scheduler, count, workers,
            [&](size_t n, unsigned worker) {
                // A worker's own place is touched by one item at a time.
                ASSERT_LT(worker, workers);
                EXPECT_EQ(busy[worker].exchange(true), false) << "worker " << worker << " took two items at once";
                slowFirst(n, count, outputs);
                busy[worker] = false;
            },
            [&](size_t n) {
                output += outputs[n];
                return true;
            });
        std::string expected;
        for (size_t n = 0; n < count; ++n) expected += "item " + std::to_string(n) + "\n";
        EXPECT_EQ(output, expected) << workers << " workers";
    }
}

TEST(OrderedRunner, AFalseDeliveryStartsNoFurtherItem) {
    Scheduler scheduler(4);
    for (unsigned workers : {1u, 4u}) {
        std::atomic<size_t> started{0};
        std::vector<size_t> delivered;
        runInOrder(
            &scheduler, 200, workers,
            [&](size_t, unsigned) {
                ++started;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            },
            [&](size_t n) {
                delivered.push_back(n);
                return n < 2;
            });
        EXPECT_EQ(delivered, (std::vector<size_t>{0, 1, 2})) << workers << " workers";
        // Item 2 ends the run: one after the other nothing starts after it;
        // with workers only the items already taken (far from all 200).
        if (workers == 1)
            EXPECT_EQ(started.load(), 3u);
        else
            EXPECT_LT(started.load(), 100u) << workers << " workers";
    }
}

TEST(OrderedRunner, AnExceptionOfOneItemEndsTheRunAfterTheItemsBeforeIt) {
    Scheduler scheduler(4);
    std::vector<size_t> delivered;
    const auto run = [&] {
        runInOrder(
            &scheduler, 10, 4,
            [](size_t n, unsigned) {
                if (n == 5) throw std::runtime_error("item 5");
            },
            [&](size_t n) {
                delivered.push_back(n);
                return true;
            });
    };
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_EQ(delivered, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

// The budget: never more workers than images, and the scheduler's threads
// as many as the processors, or as -j when that is more; with one image at
// a time the loop's own thread is one of them.
TEST(ThreadBudget, TheRunsThreadsAreTheProcessorsOrTheWorkers) {
    struct Case {
        unsigned processors, workers;
        size_t images;
        unsigned expectWorkers, expectThreads;
    };
    for (const Case& c : std::vector<Case>{{16, 8, 20, 8, 16},
                                           {16, 8, 3, 3, 16},
                                           {16, 1, 20, 1, 15},
                                           {16, 8, 1, 1, 15},
                                           {16, 32, 40, 32, 32},
                                           {2, 8, 20, 8, 8},
                                           {15, 4, 20, 4, 15},
                                           {16, 8, 0, 1, 15},
                                           {1, 1, 5, 1, 0},
                                           {0, 0, 5, 1, 0}}) {
        const ThreadBudget budget = threadBudget(c.processors, c.workers, c.images);
        EXPECT_EQ(budget.workers, c.expectWorkers) << c.processors << " " << c.workers << " " << c.images;
        EXPECT_EQ(budget.threads, c.expectThreads) << c.processors << " " << c.workers << " " << c.images;
    }
}

}  // namespace
