#include "platform/block_pool.h"

#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace bookar {
namespace {

std::uintptr_t Address(void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(BlockPoolTest, BlocksOfASizeLieSideBySideAndAreReused) {
  auto* pool = new BlockPool();
  std::vector<void*> blocks;
  for (int i = 0; i < 4; ++i) blocks.push_back(BlockPool::Allocate(pool, 100));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(Address(blocks[i]) - Address(blocks[i - 1]), 128u);  // 100 + header
  for (void* b : blocks) EXPECT_EQ(Address(b) % 16, 0u);
  EXPECT_EQ(pool->LiveBlocks(), 4u);
  BlockPool::Free(blocks[2]);
  EXPECT_EQ(BlockPool::Allocate(pool, 110), blocks[2]);  // same size class
  for (void* b : blocks) BlockPool::Free(b);
  EXPECT_EQ(pool->LiveBlocks(), 0u);
  pool->Retire();
}

// Large blocks, blocks asked for on another thread and blocks with no pool
// come from plain memory and are freed as such; a retired pool lives on
// until its last block is freed.
TEST(BlockPoolTest, PlainBlocksAndARetiredPoolWithBlocksLeft) {
  auto* pool = new BlockPool();
  void* big = BlockPool::Allocate(pool, 4096);
  void* none = BlockPool::Allocate(nullptr, 64);
  void* other = nullptr;
  std::thread([&] { other = BlockPool::Allocate(pool, 64); }).join();
  void* kept = BlockPool::Allocate(pool, 64);
  EXPECT_EQ(pool->LiveBlocks(), 1u);
  pool->Retire();
  void* after = BlockPool::Allocate(pool, 64);  // retired: plain memory
  for (void* b : {big, none, other, after}) BlockPool::Free(b);
  BlockPool::Free(kept);  // the last one: the pool goes with it (the leak check sees it)
}

}  // namespace
}  // namespace bookar
