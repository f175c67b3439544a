#pragma once
// Memory for the small objects that the frame loop walks every frame
// (routine frames, components). Blocks of one size class lie side by side
// in large chunks, in the order they were made, instead of among everything
// else on the heap, so a pass over them reads memory in order.
//
// Each engine owns one (Engine::pool()). Blocks carry no header: a chunk is
// 64 KB aligned and names its pool and size class at its start, so a block
// finds its pool from its own address and can be freed from anywhere on the
// engine's thread; the pool outlives its engine until its last block is
// freed. Blocks too large for a size class come from plain `operator new`;
// small ones asked for on another thread or with no pool get a 64 KB-aligned
// allocation of their own whose start says so (rare: engines allocate
// theirs on their own thread).
//
// Routine frames and components are allocated through AllocateEngineBlock:
// from the current engine's pool, except in sanitizer builds, which use
// plain allocation for them so that use-after-free and leaks of frames and
// components are still caught.
#include <cstddef>
#include <thread>
#include <vector>

namespace bookar {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BOOKAR_PLAIN_BLOCKS 1
#else
#define BOOKAR_PLAIN_BLOCKS 0
#endif

class BlockPool {
 public:
  BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // A block of `size` bytes (16-byte aligned) from `pool`, or from plain
  // memory when `pool` is null, retired, or does not serve this thread or size.
  static void* Allocate(BlockPool* pool, std::size_t size);
  // Frees a block from Allocate, whichever pool it came from; `size` is the
  // one it was asked for (what a sized `operator delete` is given).
  static void Free(void* block, std::size_t size) noexcept;

  // The owner is done with the pool: it goes now, or with its last block.
  void Retire() noexcept;
  std::size_t LiveBlocks() const { return live_; }

 private:
  static constexpr std::size_t kGrain = 16;
  static constexpr std::size_t kMaxBlock = 512;
  static constexpr std::size_t kClasses = kMaxBlock / kGrain + 1;
  static constexpr std::size_t kChunkBytes = 64 * 1024;  // also their alignment
  static constexpr std::size_t kChunkHeader = 64;  // ChunkHeader, padded to a cache line

  struct FreeBlock {
    FreeBlock* next;
  };
  struct SizeClass {
    FreeBlock* free = nullptr;
    char* next = nullptr;  // carving point in the current chunk
    char* end = nullptr;
  };

  // At the start of every chunk, and of every small plain block's own
  // allocation (pool null there).
  struct ChunkHeader {
    BlockPool* pool;
    std::size_t cls;
  };

  ~BlockPool();
  static ChunkHeader& HeaderOf(void* block) noexcept;
  void* Take(std::size_t cls);
  void Give(char* raw, std::size_t cls) noexcept;

  SizeClass classes_[kClasses];
  std::vector<char*> chunks_;
  std::size_t live_ = 0;
  bool retired_ = false;
  std::thread::id owner_;
};

// The current engine's pool, or plain memory in sanitizer builds (engine.cpp).
void* AllocateEngineBlock(std::size_t size);
void FreeEngineBlock(void* block, std::size_t size) noexcept;  // the size it was asked for

}  // namespace bookar
