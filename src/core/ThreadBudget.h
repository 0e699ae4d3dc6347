#pragma once
// The run's one thread budget. The run may keep as many threads busy as the
// machine has processors, or as many as -j asks for when that is more. They
// are the threads of the run's one scheduler (core/Scheduler.h), started
// once, which work on the images and on every image's steps (the dark field
// bands, the tile encoder, the repair's bands) alike, so that a thread an
// image leaves free helps another. Nothing below cli/ decides a number of
// threads of its own.
#include <cstddef>

struct ThreadBudget {
    unsigned workers = 1;  // images worked on at once
    unsigned threads = 0;  // threads the run's scheduler starts
};

// The budget of a run that may work on up to workers of its images at once
// on processors processors: no more workers than images. With one image at
// a time the thread that runs the loop works on the image, and the
// scheduler starts one thread fewer; with several, that thread only hands
// on their results, and every image is worked on by the scheduler's
// threads.
[[nodiscard]] ThreadBudget threadBudget(unsigned processors, unsigned workers, size_t images);
