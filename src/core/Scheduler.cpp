#include "core/Scheduler.h"

#include <algorithm>
#include <system_error>

#include "core/CountedThread.h"

bool Scheduler::startFor(size_t pieces) {
    const std::lock_guard<std::mutex> hold(starting_);
    size_t idle = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        idle = idle_;
    }
    return startLocked(threads_.size() + (pieces > idle ? pieces - idle : 0));
}

bool Scheduler::start(size_t wanted) {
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
            threads_.push_back(startCountedThread([this] { workLoop(); }));
        } catch (const std::system_error&) {
            startRefused_ = true;  // fewer threads do the same work
        }
    }
    return !threads_.empty();
}

Scheduler::~Scheduler() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    workOffered_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

Scheduler::Group* Scheduler::groupWithWork() {
    for (Group* group : groups_)
        if (group->mayBegin()) return group;
    return nullptr;
}

void Scheduler::workLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Group* group = groupWithWork();
        if (group) {
            group->runNext(&lock);
        } else if (stopping_) {
            return;
        } else {
            ++idle_;
            workOffered_.wait(lock);
            --idle_;
        }
    }
}

void Scheduler::Group::offer() {
    // Only as many threads are woken as there are pieces to begin: a few
    // pieces offered to many idle threads would wake them all to find
    // nothing, each taking the lock the offering thread needs next.
    size_t wake = most_ != 0 ? std::min(count_, most_) : count_;
    if (!scheduler_ || scheduler_->planned_ == 0 || count_ == 0 || !scheduler_->startFor(wake)) return;
    shared_ = true;
    {
        const std::lock_guard<std::mutex> lock(scheduler_->mutex_);
        scheduler_->groups_.push_back(this);
        offered_ = true;
    }
    if (wake >= scheduler_->planned_) {
        scheduler_->workOffered_.notify_all();
    } else {
        while (wake-- > 0) scheduler_->workOffered_.notify_one();
    }
}

void Scheduler::Group::withdraw() {
    if (!offered_) return;
    auto& groups = scheduler_->groups_;
    groups.erase(std::find(groups.begin(), groups.end(), this));
    offered_ = false;
}

void Scheduler::Group::runNext(std::unique_lock<std::mutex>* lock) {
    const size_t index = next_++;
    ++running_;
    if (next_ == count_) withdraw();
    if (lock) lock->unlock();
    std::exception_ptr failure;
    try {
        doPiece_(work_, index);
    } catch (...) {
        failure = std::current_exception();
    }
    if (lock) lock->lock();
    --running_;
    if (failure && !failure_) failure_ = failure;
    // A piece fewer at once may let another begin.
    if (most_ != 0 && mayBegin() && scheduler_) scheduler_->workOffered_.notify_one();
    // Notified under the lock: the group may end as soon as it is released.
    if (running_ == 0 || most_ != 0) pieceDone_.notify_all();
}

void Scheduler::Group::wait() {
    if (!shared_) {
        // No thread ever takes a piece: they are all this thread's.
        while (mayBegin()) runNext(nullptr);
    } else {
        std::unique_lock<std::mutex> lock(scheduler_->mutex_);
        for (;;) {
            if (mayBegin()) {
                runNext(&lock);
            } else if (running_ == 0 && (next_ == count_ || cancelled_)) {
                break;
            } else {
                pieceDone_.wait(lock);
            }
        }
    }
    if (failure_) std::rethrow_exception(failure_);
}

void Scheduler::Group::cancel() noexcept {
    if (!shared_) {
        cancelled_ = true;
        return;
    }
    std::unique_lock<std::mutex> lock(scheduler_->mutex_);
    cancelled_ = true;
    withdraw();
    pieceDone_.wait(lock, [this] { return running_ == 0; });
}
