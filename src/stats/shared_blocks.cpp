#include "stats/shared_blocks.h"

#include <atomic>
#include <cstdint>

// The open batch in one word, so that a block taken is always a block of
// the batch it was taken from: how many blocks it has (high 32 bits) and
// the next block to take (low 32). No batch open: 0 blocks.
static std::atomic<uint64_t> open_batch{0};
static std::atomic<int> blocks_done{0};
static void (*batch_block)(int) = nullptr;
// Set while the blocks are shared.
static void (*batch_opened)() = nullptr;

void share_blocks(void (*opened)()) { batch_opened = opened; }

void stop_sharing_blocks() { batch_opened = nullptr; }

static int blocks_of(uint64_t batch) { return static_cast<int>(batch >> 32); }
static int next_of(uint64_t batch) { return static_cast<int>(batch & 0xFFFFFFFFu); }

// The next block of the open batch, or -1. The acquiring exchange makes
// the batch's windows, written before it opened, visible to this thread.
static int take_block() {
    uint64_t batch = open_batch.load(std::memory_order_acquire);
    while (next_of(batch) < blocks_of(batch))
        if (open_batch.compare_exchange_weak(batch, batch + 1, std::memory_order_acquire))
            return next_of(batch);
    return -1;
}

bool blocks_open() {
    uint64_t batch = open_batch.load(std::memory_order_relaxed);
    return next_of(batch) < blocks_of(batch);
}

bool help_sum_block() {
    int block = take_block();
    if (block < 0) return false;
    batch_block(block);
    blocks_done.fetch_add(1, std::memory_order_release);
    return true;
}

void sum_blocks(int blocks, bool worth_sharing, void (*sum_block)(int block)) {
    if (batch_opened == nullptr || !worth_sharing || blocks < 2) {
        for (int block = 0; block < blocks; block++) sum_block(block);
        return;
    }
    batch_block = sum_block;
    blocks_done.store(0, std::memory_order_relaxed);
    open_batch.store(static_cast<uint64_t>(blocks) << 32, std::memory_order_release);
    batch_opened();
    int mine = 0;
    for (int block; (block = take_block()) >= 0; mine++) sum_block(block);
    // The helper's blocks: each a few microseconds of work at most.
    while (blocks_done.load(std::memory_order_acquire) + mine < blocks) {
    }
    open_batch.store(0, std::memory_order_relaxed);
}
