#pragma once
// Memory for the small objects that the frame loop walks every frame
// (routine frames, components). Blocks of one size class lie side by side
// in large chunks, in the order they were made, instead of among everything
// else on the heap, so a pass over them reads memory in order.
//
// Each engine owns one (Engine::pool()). A block carries its pool in a
// header, so it can be freed from anywhere on the engine's thread, and the
// pool outlives its engine until its last block is freed. Blocks asked for
// on another thread, with no pool, or too large for a size class come from
// plain `operator new`.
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
  // Frees a block from Allocate, whichever pool it came from.
  static void Free(void* block) noexcept;

  // The owner is done with the pool: it goes now, or with its last block.
  void Retire() noexcept;
  std::size_t LiveBlocks() const { return live_; }

 private:
  static constexpr std::size_t kHeader = 16;  // keeps the block 16-byte aligned
  static constexpr std::size_t kGrain = 16;
  static constexpr std::size_t kMaxBlock = 512;  // header included
  static constexpr std::size_t kClasses = kMaxBlock / kGrain + 1;
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  struct FreeBlock {
    FreeBlock* next;
  };
  struct SizeClass {
    FreeBlock* free = nullptr;
    char* next = nullptr;  // carving point in the current chunk
    char* end = nullptr;
  };

  ~BlockPool();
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
void FreeEngineBlock(void* block) noexcept;

}  // namespace bookar
