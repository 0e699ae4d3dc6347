#include "core/Scheduler.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "core/CountedThread.h"

bool Scheduler::startFor(size_t pieces) {
    if (allStarted_.load(std::memory_order_acquire)) return true;
    const std::lock_guard<std::mutex> hold(starting_);
    size_t idle = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        idle = idle_.size();
    }
    return startLocked(threads_.size() + (pieces > idle ? pieces - idle : 0));
}

bool Scheduler::start(size_t wanted) {
    if (allStarted_.load(std::memory_order_acquire)) return true;
    const std::lock_guard<std::mutex> hold(starting_);
    return startLocked(wanted);
}

bool Scheduler::startLocked(size_t wanted) {
    // Room for every thread first: a thread started must never be left
    // unjoined by a failed push_back.
    if (threads_.capacity() < planned_) threads_.reserve(planned_);
    const size_t target = std::min<size_t>(planned_, wanted);
    while (!startRefused_ && threads_.size() < target) {
        try {
            const size_t self = threads_.size();
            threads_.push_back(startCountedThread([this, self] { workLoop(self); }));
        } catch (const std::system_error&) {
            startRefused_ = true;  // fewer threads do the same work
        }
    }
    if (!threads_.empty() && (threads_.size() == planned_ || startRefused_))
        allStarted_.store(true, std::memory_order_release);
    return !threads_.empty();
}

Scheduler::~Scheduler() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    for (size_t i = 0; i < threads_.size(); ++i) sleepers_[i].wake.notify_one();
    for (std::thread& thread : threads_) thread.join();
}

Scheduler::Group* Scheduler::beginOldestPiece(size_t& index) {
    for (size_t i = 0; i < groups_.size();) {
        Group* group = groups_[i];
        const std::lock_guard<std::mutex> own(group->lock_);
        if (group->mayBegin()) {
            index = group->begin();
            return group;
        }
        if (group->nothingToBegin()) {
            group->offered_ = false;
            groups_.erase(groups_.begin() + std::ptrdiff_t(i));
        } else {
            ++i;  // as many pieces at once as it allows: later, maybe
        }
    }
    return nullptr;
}

void Scheduler::workLoop(size_t self) {
    Sleeper& sleeper = sleepers_[self];
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        size_t index = 0;
        if (Group* group = beginOldestPiece(index)) {
            lock.unlock();
            group->runFrom(index);
            lock.lock();
        } else if (stopping_) {
            return;
        } else {
            sleeper.woken = false;
            idle_.push_back(self);
            sleeper.wake.wait(lock, [&] { return sleeper.woken || stopping_; });
        }
    }
}

void Scheduler::Group::offer() {
    const size_t pieces = most_ != 0 ? std::min(count_, most_) : count_;
    if (!scheduler_ || scheduler_->planned_ == 0 || count_ == 0 || !scheduler_->startFor(pieces)) return;
    shared_ = true;
    // Only as many threads are woken as there are pieces to begin: a few
    // pieces offered to many idle threads would wake them all to find
    // nothing.
    scheduler_->offerAndWake(this, pieces);
}

void Scheduler::offerAndWake(Group* group, size_t wanted) {
    // Notified outside the lock, so that a woken thread does not at once
    // wait for it; so the sleepers are taken a handful at a time.
    while (wanted > 0) {
        Sleeper* woken[16];
        size_t count = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (group) {
                groups_.push_back(group);
                group->offered_ = true;
                group = nullptr;
            }
            while (count < wanted && count < std::size(woken) && !idle_.empty()) {
                Sleeper& sleeper = sleepers_[idle_.back()];
                idle_.pop_back();
                sleeper.woken = true;
                woken[count++] = &sleeper;
            }
        }
        for (size_t i = 0; i < count; ++i) woken[i]->wake.notify_one();
        if (count < std::size(woken)) return;
        wanted -= count;
    }
}

void Scheduler::Group::withdraw() {
    if (ended_) return;
    ended_ = true;
    const std::lock_guard<std::mutex> lock(scheduler_->mutex_);
    if (!offered_) return;
    auto& groups = scheduler_->groups_;
    groups.erase(std::find(groups.begin(), groups.end(), this));
    offered_ = false;
}

void Scheduler::Group::runFrom(size_t index) {
    std::unique_lock<std::mutex> own(lock_, std::defer_lock);
    for (;;) {
        std::exception_ptr failure;
        try {
            doPiece_(work_, index);
        } catch (...) {
            failure = std::current_exception();
        }
        own.lock();
        --running_;
        if (failure && !failure_) failure_ = failure;
        // Notified under the lock: the group may end as soon as it is
        // released. A limited group's waiter may begin a piece now.
        if (running_ == 0 || most_ != 0) pieceDone_.notify_all();
        // The thread stays with the group while it has pieces: no trip
        // through the scheduler's list between two pieces of one work.
        if (!mayBegin()) return;
        index = begin();
        own.unlock();
    }
}

void Scheduler::Group::wait() {
    if (!shared_) {
        // No thread ever takes a piece: they are all this thread's.
        while (mayBegin()) runFrom(begin());
    } else {
        std::unique_lock<std::mutex> own(lock_);
        for (;;) {
            if (mayBegin()) {
                const size_t index = begin();
                own.unlock();
                runFrom(index);
                own.lock();
            } else if (running_ == 0 && nothingToBegin()) {
                break;
            } else {
                pieceDone_.wait(own);
            }
        }
        own.unlock();
        withdraw();
    }
    if (failure_) std::rethrow_exception(failure_);
}

void Scheduler::Group::cancel() noexcept {
    if (!shared_) {
        cancelled_ = true;
        return;
    }
    {
        const std::lock_guard<std::mutex> own(lock_);
        cancelled_ = true;
    }
    withdraw();
    std::unique_lock<std::mutex> own(lock_);
    pieceDone_.wait(own, [this] { return running_ == 0; });
}
