#pragma once
// The one way the program starts a thread. The threads started here are
// counted while they run, and the most that ran at once is kept, so that a
// test can show that a run keeps to its thread budget (core/ThreadBudget.h)
// however its images and their steps split the work.
#include <atomic>
#include <thread>
#include <utility>

class CountedThreads {
public:
    // Threads started by startCountedThread that are running now.
    [[nodiscard]] static unsigned running() { return running_.load(); }
    // The most that ran at once since the last resetPeak().
    [[nodiscard]] static unsigned peak() { return peak_.load(); }
    static void resetPeak() { peak_.store(running_.load()); }

    // Counts the calling thread as running while the object lives.
    class Scope {
    public:
        Scope() {
            const unsigned now = ++running_;
            unsigned seen = peak_.load();
            while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
            }
        }
        ~Scope() { --running_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    static inline std::atomic<unsigned> running_{0};
    static inline std::atomic<unsigned> peak_{0};
};

// A thread that runs work() and is counted while it does. Throws
// std::system_error, as std::thread does, when no thread can be started.
template <typename Work>
std::thread startCountedThread(Work work) {
    return std::thread([work = std::move(work)]() mutable {
        const CountedThreads::Scope counted;
        work();
    });
}
