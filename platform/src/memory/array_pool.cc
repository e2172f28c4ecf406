// The pool of large freed array storage.
#include "memory/array_pool.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <utility>

namespace zel::host::detail {

ScratchBlock ArrayPool::take(std::size_t bytes, ScratchMemory memory, Fill fill) {
  assert(wantsMapping(bytes, memory));
  std::optional<ScratchBlock> taken;
  {
    const std::lock_guard<std::mutex> held(lock_);
    auto best = kept_.end();
    for (auto slot = kept_.begin(); slot != kept_.end() && slot->has_value(); ++slot) {
      const bool fits = (*slot)->servesRequest(bytes);
      if (fits && (best == kept_.end() || (*slot)->capacity() < (*best)->capacity())) {
        best = slot;
      }
    }
    if (best != kept_.end()) {
      taken = std::move(*best);
      // Keeps the order (oldest first) and the empty slots at the end.
      std::move(best + 1, kept_.end(), best);
      kept_.back().reset();
    }
  }
  if (!taken) {
    return {bytes, memory};
  }
  // Outside the lock: zeroing a large block takes a while. A memset of warm pages costs less than
  // handing them back to the kernel and faulting them in zeroed again.
  if (fill == Fill::Zeroed) {
    std::memset(taken->data(), 0, bytes);
  }
  return std::move(*taken);
}

void ArrayPool::give(ScratchBlock block) noexcept {
  if (!block.mapped() || block.capacity() > kMaxKeptBytes) {
    return;
  }
  // Declared before the lock so that the blocks that make room are unmapped after it is let go.
  std::array<std::optional<ScratchBlock>, kMaxKeptBlocks> evicted;
  const std::lock_guard<std::mutex> held(lock_);
  std::size_t count = keptCountLocked();
  std::size_t bytes = keptBytesLocked();
  for (auto out = evicted.begin();
       count == kMaxKeptBlocks || bytes + block.capacity() > kMaxKeptBytes; ++out) {
    bytes -= kept_.front()->capacity();
    *out = std::move(kept_.front());
    std::move(kept_.begin() + 1, kept_.end(), kept_.begin());
    kept_.back().reset();
    --count;
  }
  kept_[count] = std::move(block);
}

void ArrayPool::clear() noexcept {
  std::array<std::optional<ScratchBlock>, kMaxKeptBlocks> freed;
  const std::lock_guard<std::mutex> held(lock_);
  std::swap(freed, kept_);
}

std::size_t ArrayPool::keptCountLocked() const noexcept {
  return static_cast<std::size_t>(
      std::count_if(kept_.begin(), kept_.end(),
                    [](const std::optional<ScratchBlock>& slot) { return slot.has_value(); }));
}

std::size_t ArrayPool::keptBytesLocked() const noexcept {
  std::size_t bytes = 0;
  for (const std::optional<ScratchBlock>& slot : kept_) {
    bytes += slot ? slot->capacity() : 0;
  }
  return bytes;
}

ArrayPool& arrayPool() {
  // Never destroyed: an array that outlives the host library's statics (one a front end frees
  // during its own shutdown) still finds the pool.
  static auto* const pool = new ArrayPool;
  return *pool;
}

}  // namespace zel::host::detail
