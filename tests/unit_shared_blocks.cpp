// The blocks of a batch shared between the worker and a helper thread:
// every block summed exactly once, all of them done when sum_blocks
// returns, and none handed out when the batch is not shared.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "stats/shared_blocks.h"

namespace {

constexpr int BATCHES = 300;
constexpr int MAX_BLOCKS = 40;

// How many times each block of the current batch was summed, and how many
// blocks the helper thread summed.
int batch_times[MAX_BLOCKS];
std::atomic<int> helper_blocks{0};
std::thread::id worker_id;

void sum_block(int block) {
    batch_times[block]++;
    if (std::this_thread::get_id() != worker_id) helper_blocks.fetch_add(1);
}

// The worker's blocks wait for the helper to sum one of its own, so that
// the sharing is shown whatever the scheduler does.
void sum_block_waiting_for_helper(int block) {
    if (std::this_thread::get_id() == worker_id) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (helper_blocks.load() == 0 && std::chrono::steady_clock::now() < give_up) {
        }
    }
    sum_block(block);
}

void no_wake() {}

struct SharedBlocks : testing::Test {
    std::atomic<bool> stop{false};
    std::thread helper;
    void start_helper() {
        helper = std::thread([this] {
            while (!stop.load()) help_sum_block();
        });
    }
    void TearDown() override {
        stop.store(true);
        if (helper.joinable()) helper.join();
        stop_sharing_blocks();
    }
};

TEST_F(SharedBlocks, EveryBlockSummedOnceAndDoneOnReturn) {
    worker_id = std::this_thread::get_id();
    helper_blocks.store(0);
    share_blocks(no_wake);
    start_helper();
    for (int batch = 0; batch < BATCHES; batch++) {
        int blocks = 1 + batch % MAX_BLOCKS;
        for (int& times : batch_times) times = 0;
        sum_blocks(blocks, true, batch == 1 ? sum_block_waiting_for_helper : sum_block);
        sum_blocks(0, true, sum_block);  // an empty batch hands out nothing
        for (int block = 0; block < MAX_BLOCKS; block++)
            ASSERT_EQ(batch_times[block], block < blocks ? 1 : 0) << "batch " << batch << ", block " << block;
    }
    EXPECT_GT(helper_blocks.load(), 0);
}

TEST_F(SharedBlocks, NothingHandedOutUnlessShared) {
    worker_id = std::this_thread::get_id();
    helper_blocks.store(0);
    start_helper();
    struct setting {
        bool shared, worth_sharing;
    } settings[] = {{false, true}, {true, false}};
    for (const setting& s : settings) {
        if (s.shared) share_blocks(no_wake);
        else stop_sharing_blocks();
        for (int batch = 0; batch < BATCHES; batch++) {
            for (int& times : batch_times) times = 0;
            sum_blocks(MAX_BLOCKS, s.worth_sharing, sum_block);
            for (int block = 0; block < MAX_BLOCKS; block++) ASSERT_EQ(batch_times[block], 1);
        }
    }
    EXPECT_EQ(helper_blocks.load(), 0);
    EXPECT_FALSE(blocks_open());
}

}  // namespace
