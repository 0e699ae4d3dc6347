#pragma once
// The run's one thread budget. The run may keep as many threads busy as the
// machine has processors, or as many as -j asks for when that is more; the
// images worked on at once share them equally, and each image's steps (the
// dark field bands, the tile encoder, the repair's bands) work on the
// image's share, its worker thread included. Nothing below cli/ decides a
// number of threads of its own.
#include <cstddef>

struct ThreadBudget {
    unsigned workers = 1;          // images worked on at once
    unsigned threadsPerImage = 1;  // threads each image's steps may use, its worker included
};

// The processors of the machine, at least 1.
[[nodiscard]] unsigned processorCount();

// The budget of a run that may work on up to workers of its images at once
// on processors processors: no more workers than images, and at least one
// thread for each.
[[nodiscard]] ThreadBudget threadBudget(unsigned processors, unsigned workers, size_t images);
