// The blocks of positions of one batch of windows, summed by two threads:
// the one that opens the batch (the worker) and, while it waits for a free
// slot, the run's thread. Each block is summed whole by one of them into
// positions no other block touches, so the sums come out the same whoever
// sums which.
#pragma once

// From now on, sum_blocks shares its blocks, and calls `opened` after
// opening a batch (to wake a helper that sleeps).
void share_blocks(void (*opened)());
// From now on sum_blocks sums every block itself.
void stop_sharing_blocks();

// Sums blocks 0 to `blocks` - 1 by `sum_block`, each once, with the helper
// when the blocks are shared and the batch is `worth_sharing`; every block
// is summed when it returns.
void sum_blocks(int blocks, bool worth_sharing, void (*sum_block)(int block));

// Whether a batch has blocks left to take.
bool blocks_open();
// Sums one block of the open batch, if one is left; true when it did.
bool help_sum_block();
