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
  for (int i = 1; i < 4; ++i) EXPECT_EQ(Address(blocks[i]) - Address(blocks[i - 1]), 112u);  // no header
  for (void* b : blocks) EXPECT_EQ(Address(b) % 16, 0u);
  EXPECT_EQ(pool->LiveBlocks(), 4u);
  BlockPool::Free(blocks[2], 100);
  EXPECT_EQ(BlockPool::Allocate(pool, 110), blocks[2]);  // same size class
  for (void* b : blocks) BlockPool::Free(b, 100);
  EXPECT_EQ(pool->LiveBlocks(), 0u);
  pool->Retire();
}

// Blocks of two pools over many chunks, freed in mixed order: each goes back
// to the pool and class its chunk names, and is handed out again from there.
TEST(BlockPoolTest, EachBlockFindsItsPoolFromItsChunk) {
  auto* a = new BlockPool();
  auto* b = new BlockPool();
  std::vector<void*> fromA, fromB;
  for (int i = 0; i < 3000; ++i) {  // 3000 x 48 bytes: three chunks each
    fromA.push_back(BlockPool::Allocate(a, 40));
    fromB.push_back(BlockPool::Allocate(b, 48));
  }
  for (std::size_t i = 0; i < fromA.size(); i += 2) {
    BlockPool::Free(fromB[i], 48);
    BlockPool::Free(fromA[i], 40);
  }
  EXPECT_EQ(a->LiveBlocks(), 1500u);
  EXPECT_EQ(b->LiveBlocks(), 1500u);
  EXPECT_EQ(BlockPool::Allocate(a, 33), fromA[2998]);  // the last one freed to a
  BlockPool::Free(fromA[2998], 33);
  for (std::size_t i = 1; i < fromA.size(); i += 2) {
    BlockPool::Free(fromA[i], 40);
    BlockPool::Free(fromB[i], 48);
  }
  a->Retire();
  b->Retire();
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
  for (void* b : {none, other, after}) EXPECT_EQ(Address(b) % 16, 0u);
  BlockPool::Free(big, 4096);
  for (void* b : {none, other, after}) BlockPool::Free(b, 64);
  BlockPool::Free(kept, 64);  // the last one: the pool goes with it (the leak check sees it)
}

}  // namespace
}  // namespace bookar
