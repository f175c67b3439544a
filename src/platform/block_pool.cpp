/*
 * Hands out small blocks from per-class free lists and 64 KB chunks, and falls back to operator
 * new for the rest. Free repeats the size test of Allocate, then reads the chunk header to learn
 * whether a pool or a plain allocation made the block. The live count, raised and lowered by these
 * two, decides when a retired pool deletes itself.
 */
#include "platform/block_pool.h"

#include <cstdint>
#include <new>

#include "platform/check.h"

namespace bookar {

namespace {
// Must equal kChunkBytes, because HeaderOf finds the header by masking the address.
constexpr std::align_val_t kChunkAlign{64 * 1024};
}  // namespace

BlockPool::BlockPool() : owner_(std::this_thread::get_id()) {}

BlockPool::~BlockPool() {
  for (char* c : chunks_) ::operator delete(c, kChunkAlign);
}

// The pool may be gone on return, so the owner must not touch it again.
void BlockPool::Retire() noexcept {
  retired_ = true;
  if (live_ == 0) delete this;
}

BlockPool::ChunkHeader& BlockPool::HeaderOf(void* block) noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  // Clears the low 16 bits: a block at 0x12345678 has its header at 0x12340000.
  return *reinterpret_cast<ChunkHeader*>(at & ~std::uintptr_t{kChunkBytes - 1});
}

void* BlockPool::Allocate(BlockPool* pool, std::size_t size) {
  if (size > kMaxBlock) return ::operator new(size);
  // Rounds up to whole grains: 20 bytes give class 2, a 32-byte block.
  const std::size_t cls = (size + kGrain - 1) / kGrain;
  if (pool && !pool->retired_ && pool->owner_ == std::this_thread::get_id()) {
    ++pool->live_;
    return pool->Take(cls);
  }
  // Its own allocation, aligned like a chunk so that Free finds its header.
  char* raw = static_cast<char*>(::operator new(kChunkHeader + cls * kGrain, kChunkAlign));
  *reinterpret_cast<ChunkHeader*>(raw) = {nullptr, cls};
  return raw + kChunkHeader;
}

void BlockPool::Free(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (size > kMaxBlock) {
    ::operator delete(block);
    return;
  }
  const ChunkHeader& h = HeaderOf(block);
  BOOKAR_CHECK(h.cls == (size + kGrain - 1) / kGrain, "a block was freed with another size than it was made with");
  BlockPool* pool = h.pool;
  if (!pool) {
    ::operator delete(&const_cast<ChunkHeader&>(h), kChunkAlign);
    return;
  }
  BOOKAR_CHECK(pool->owner_ == std::this_thread::get_id(),
               "a routine frame or component was freed off its engine's thread");
  pool->Give(static_cast<char*>(block), h.cls);
  // The block goes back first, since this may delete the pool and its chunks.
  if (--pool->live_ == 0 && pool->retired_) delete pool;
}

void* BlockPool::Take(std::size_t cls) {
  SizeClass& c = classes_[cls];
  if (c.free) {
    FreeBlock* b = c.free;
    c.free = b->next;
    return b;
  }
  const std::size_t bytes = cls * kGrain;
  // Also true for a class with no chunk yet, where both pointers are null.
  if (static_cast<std::size_t>(c.end - c.next) < bytes) {
    // Start a fresh chunk for this class; what was left of the last one is
    // too small for a block.
    chunks_.reserve(chunks_.size() + 1);
    char* chunk = static_cast<char*>(::operator new(kChunkBytes, kChunkAlign));
    // Cannot throw after the reserve above, so the new chunk is not leaked.
    chunks_.push_back(chunk);
    *reinterpret_cast<ChunkHeader*>(chunk) = {this, cls};
    c.next = chunk + kChunkHeader;
    c.end = chunk + kChunkBytes;
  }
  char* b = c.next;
  c.next += bytes;
  return b;
}

void BlockPool::Give(char* raw, std::size_t cls) noexcept {
  auto* b = reinterpret_cast<FreeBlock*>(raw);
  b->next = classes_[cls].free;
  classes_[cls].free = b;
}

}  // namespace bookar
