#pragma once
// Items of a list worked on by several threads at once and handed on in list
// order, so that a run on N threads shows exactly what a run on one shows.
#include <cstddef>
#include <functional>

#include "core/Scheduler.h"

// The work on item index by worker (0 to the number of workers - 1, 0 when
// the items run one after the other). It keeps what it leaves (its printed
// lines, its result) in a place of that item's own, and touches nothing
// another item's work touches but what belongs to its worker, which works on
// one item at a time: a buffer kept from item to item.
using ItemWork = std::function<void(size_t index, unsigned worker)>;
// Takes what item index left; false ends the run.
using ItemDelivery = std::function<bool(size_t index)>;

// Runs work for the items 0 to count - 1, up to workers of them at once on
// the threads of scheduler, and calls deliver on the calling thread for
// item 0, 1, 2, ... in that order, each as soon as it and every item before
// it are done; everything an item's work wrote is then visible to deliver.
// With one worker, or without a scheduler's thread, each item is worked on
// by the calling thread and delivered before the next one starts. When
// deliver returns false no further item starts; items already started
// finish, and are not delivered. An exception thrown by work or deliver ends
// the run the same way and is rethrown once no item is worked on any more.
void runInOrder(Scheduler* scheduler, size_t count, unsigned workers, const ItemWork& work,
                const ItemDelivery& deliver);
