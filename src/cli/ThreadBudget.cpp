/*
 * Divides the processors among the images worked on at once, rounding down: 8 processors and 3
 * workers give 2 threads each.
 */
#include "cli/ThreadBudget.h"

#include <algorithm>
#include <thread>

// hardware_concurrency returns 0 when the count is unknown.
unsigned processorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

ThreadBudget threadBudget(unsigned processors, unsigned workers, size_t images) {
    ThreadBudget budget;
    budget.workers = static_cast<unsigned>(std::clamp<size_t>(images, 1, std::max(workers, 1u)));
    budget.threadsPerImage = std::max(1u, std::max(processors, 1u) / budget.workers);
    return budget;
}
