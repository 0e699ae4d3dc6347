/*
 * Fits workers to the images, then threads to workers and processors.
 */
#include "core/ThreadBudget.h"

#include <algorithm>

ThreadBudget threadBudget(unsigned processors, unsigned workers, size_t images) {
    ThreadBudget budget;
    // Zero workers count as 1, since clamp needs ordered bounds.
    budget.workers = static_cast<unsigned>(std::clamp<size_t>(images, 1, std::max(workers, 1u)));
    const unsigned busy = std::max({processors, budget.workers, 1u});
    budget.threads = budget.workers > 1 ? busy : busy - 1;
    return budget;
}
