#pragma once
// The run's threads and the one way work is spread over them. The threads
// are started once, for the run, and take pieces of work from every group
// of pieces offered to them, the oldest group first: the images of a
// folder, and each image's bands of rows and tiles, are such groups, so a
// thread that is free takes work from any image, and the last images of a
// folder get the threads the others left. Waits block; nothing spins.
//
// The thread that offers a group and waits for it does the group's pieces
// that no thread has begun, so a group is done even when the system gave
// no thread, and a wait never waits for a thread to begin.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Scheduler {
public:
    // A scheduler of threads threads (0: every piece is done by the thread
    // that waits for it), started as groups are offered, as many as a group
    // has pieces beyond the idle threads, so that a run that offers none
    // starts none and one whose groups are small (a raw digest's blocks
    // beside a plain conversion) starts few. A thread the system refuses leaves its work to the others.
    explicit Scheduler(unsigned threads)
        : planned_(threads), sleepers_(std::make_unique<Sleeper[]>(threads)) {
        idle_.reserve(threads);
    }
    // Joins the threads; every group has ended before.
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The threads the scheduler has, or will have once work is offered.
    [[nodiscard]] unsigned threads() const { return planned_; }

    // Starts the threads not started yet (at most wanted threads in all);
    // false when none runs.
    bool start(size_t wanted = SIZE_MAX);

    class Group;

private:
    friend class Group;
    // An idle thread's own place to sleep, so that an offer wakes exactly
    // the threads it chose: one condition shared by every idle thread made
    // the offering thread queue behind the sleepers inside the signal.
    struct Sleeper {
        std::condition_variable wake;
        bool woken = false;
    };
    // Starts threads for pieces more than the idle threads can take (the
    // planned number at most); false when none runs.
    bool startFor(size_t pieces);
    bool startLocked(size_t wanted);  // start, with starting_ held
    void workLoop(size_t self);
    // Puts group on the list and wakes up to wanted idle threads, the last
    // to fall asleep first (the likeliest to be still on a processor with
    // its memory cached).
    void offerAndWake(Group* group, size_t wanted);
    // Under the lock: begins a piece of the oldest group that has one, and
    // drops from the list the groups with no piece left to begin. Null
    // when no group has a piece that may begin now.
    Group* beginOldestPiece(size_t& index);

    const unsigned planned_;
    std::mutex starting_;        // held while threads are started
    bool startRefused_ = false;  // the system refused a thread: no more are tried
    std::atomic<bool> allStarted_{false};  // nothing left for startFor to do
    std::mutex mutex_;                     // the list of groups, the idle threads, stopping_
    std::vector<Group*> groups_;           // the groups that may have pieces not begun, oldest first
    bool stopping_ = false;
    std::unique_ptr<Sleeper[]> sleepers_;  // one for each planned thread
    std::vector<size_t> idle_;             // the threads asleep, the last to sleep last
    std::vector<std::thread> threads_;
};

// Pieces 0..count - 1 of one work, piece(i) doing piece i, offered to the
// scheduler's threads, at most most of them at once (0: no limit). A piece
// whose work throws counts as done; wait() throws the first such exception
// once every piece is done. The group lives on its maker's stack: it ends
// only when no thread runs one of its pieces any more.
class Scheduler::Group {
public:
    // scheduler may be null: then wait() does every piece.
    template <typename Piece>
    Group(Scheduler* scheduler, size_t count, const Piece& piece, size_t most = 0)
        : scheduler_(scheduler), count_(count), most_(most), work_(&piece) {
        doPiece_ = [](const void* work, size_t index) { (*static_cast<const Piece*>(work))(index); };
        offer();
    }
    // The work is kept by reference: it must outlive the group.
    template <typename Piece>
    Group(Scheduler*, size_t, const Piece&&, size_t = 0) = delete;
    // Pieces not begun never begin; waits for those being done. Throws
    // nothing: a failure no one waited for is of work no one needs.
    ~Group() { cancel(); }
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    // Does the pieces no thread has begun, waits for those being done, then
    // throws the first exception of a piece.
    void wait();
    // Begins no more pieces and waits for those being done.
    void cancel() noexcept;

private:
    friend class Scheduler;
    void offer();
    // Under the group's lock, where there are threads.
    [[nodiscard]] bool mayBegin() const { return !cancelled_ && next_ < count_ && (most_ == 0 || running_ < most_); }
    [[nodiscard]] bool nothingToBegin() const { return cancelled_ || next_ == count_; }
    // Under the group's lock: counts piece next_ begun and gives its index.
    size_t begin() {
        ++running_;
        return next_++;
    }
    // Does piece index, which this thread began, then every piece it may
    // begin after it. Called and returning without the group's lock; once
    // it returns, the group may be gone.
    void runFrom(size_t index);
    // Off the scheduler's list, if a thread has not dropped it already.
    void withdraw();

    Scheduler* scheduler_;
    const size_t count_;
    const size_t most_;
    const void* work_;
    void (*doPiece_)(const void* work, size_t index) = nullptr;
    // Set once by the maker: the scheduler's threads may take pieces, so
    // every look at the state below takes the group's own lock. A piece is
    // begun and ended under this lock alone, so threads on different
    // groups never wait for each other.
    bool shared_ = false;
    bool ended_ = false;  // the maker's: wait() or cancel() has withdrawn it
    std::mutex lock_;
    size_t next_ = 0;
    size_t running_ = 0;
    bool cancelled_ = false;
    std::exception_ptr failure_;
    std::condition_variable pieceDone_;
    // Under the scheduler's lock: in its list.
    bool offered_ = false;
};

// Does piece(i) for every i of 0..count - 1 on the scheduler's threads and
// the calling thread (all on the calling thread without a scheduler);
// returns once every piece is done, throwing the first exception of a piece
// then.
template <typename Piece>
void forEachPiece(Scheduler* scheduler, size_t count, const Piece& piece) {
    Scheduler::Group group(scheduler, count, piece);
    group.wait();
}

// The threads that may work on one group at once, its waiter's included.
[[nodiscard]] inline unsigned workingThreads(const Scheduler* scheduler) {
    return scheduler ? scheduler->threads() + 1 : 1;
}
