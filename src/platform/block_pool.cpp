#include "platform/block_pool.h"

#include <cstdint>
#include <new>

#include "platform/check.h"

namespace bookar {

namespace {
// What precedes every block: the pool it returns to (null for plain memory)
// and its size class.
struct BlockHeader {
  void* pool;
  std::size_t cls;
};
static_assert(sizeof(BlockHeader) <= 16);
}  // namespace

BlockPool::BlockPool() : owner_(std::this_thread::get_id()) {}

BlockPool::~BlockPool() {
  for (char* c : chunks_) ::operator delete(c, std::align_val_t{64});
}

void BlockPool::Retire() noexcept {
  retired_ = true;
  if (live_ == 0) delete this;
}

void* BlockPool::Allocate(BlockPool* pool, std::size_t size) {
  const std::size_t total = size + kHeader;
  if (pool && !pool->retired_ && total <= kMaxBlock && pool->owner_ == std::this_thread::get_id()) {
    const std::size_t cls = (total + kGrain - 1) / kGrain;
    char* raw = static_cast<char*>(pool->Take(cls));
    *reinterpret_cast<BlockHeader*>(raw) = {pool, cls};
    ++pool->live_;
    return raw + kHeader;
  }
  char* raw = static_cast<char*>(::operator new(total));
  *reinterpret_cast<BlockHeader*>(raw) = {nullptr, 0};
  return raw + kHeader;
}

void BlockPool::Free(void* block) noexcept {
  if (!block) return;
  char* raw = static_cast<char*>(block) - kHeader;
  const BlockHeader h = *reinterpret_cast<BlockHeader*>(raw);
  if (!h.pool) {
    ::operator delete(raw);
    return;
  }
  auto* pool = static_cast<BlockPool*>(h.pool);
  BOOKAR_CHECK(pool->owner_ == std::this_thread::get_id(),
               "a routine frame or component was freed off its engine's thread");
  pool->Give(raw, h.cls);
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
  if (static_cast<std::size_t>(c.end - c.next) < bytes) {
    // Start a fresh chunk for this class; what was left of the last one is
    // too small for a block.
    chunks_.reserve(chunks_.size() + 1);
    char* chunk = static_cast<char*>(::operator new(kChunkBytes, std::align_val_t{64}));
    chunks_.push_back(chunk);
    c.next = chunk;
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
