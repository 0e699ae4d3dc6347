#pragma once
// Items of a list worked on by several threads at once, their results handed
// on in list order, so that a run on N threads shows exactly what a run on
// one shows.
#include <cstddef>
#include <functional>
#include <string>

// What one item's work left: the lines it printed and its status.
struct ItemResult {
    std::string output;
    int status = 0;
};

// The work on item index; it must touch nothing another item's work touches.
using ItemWork = std::function<ItemResult(size_t index)>;
// Takes item index's result; false ends the run.
using ItemDelivery = std::function<bool(size_t index, ItemResult& result)>;

// Runs work for the items 0 to count - 1 on up to workers threads and calls
// deliver on the calling thread for item 0, 1, 2, ... in that order, each as
// soon as it and every item before it are done. With one worker each item is
// worked on and delivered before the next one starts. When deliver returns
// false no further item starts; items already started finish, and their
// results are dropped. An exception thrown by work or deliver ends the run
// the same way and is rethrown once every thread has stopped.
void runInOrder(size_t count, unsigned workers, const ItemWork& work, const ItemDelivery& deliver);
