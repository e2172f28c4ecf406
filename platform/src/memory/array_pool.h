// The storage of recently freed large host arrays, kept for the next arrays. Internal to the host.
#pragma once

#include "memory/scratch_allocator.h"

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>

namespace zel::host::detail {

// A front end that makes a large array per call (the weights it copies in, the row a module
// hands back) would otherwise map fresh memory each time, have the kernel zero it page by page as
// it is first written, and unmap it again when the array dies. The pool keeps the mappings of the
// last few large arrays freed instead.
//
// Arrays are made and freed on any thread (a front end may make its inputs outside the host's
// lock while a module creates its output in another thread), so every member takes the mutex; no
// module call's hot loop comes here, only the making and freeing of arrays.
class ArrayPool {
 public:
  enum class Fill {
    Zeroed,       // the first `bytes` read as zero
    Unspecified,  // the caller writes every byte it uses before reading any
  };

  // A mapped block of at least `bytes` (which must want a mapping): the smallest kept one that
  // holds `bytes` and at most twice as many, or a fresh mapping (zero anyway).
  ScratchBlock take(std::size_t bytes, ScratchMemory memory, Fill fill);
  // Keeps a freed block for a later take, in place of the oldest one when the pool is full;
  // frees it instead when it is no mapping or larger than kMaxKeptBytes alone. Never throws.
  void give(ScratchBlock block) noexcept;
  // Frees every kept block.
  void clear() noexcept;

  // Enough for a call's weights and its row.
  static constexpr std::size_t kMaxKeptBlocks = 2;
  // The most memory held for arrays that no longer exist: the weights and the row of a call on
  // 10^7 weights fit with room to spare.
  static constexpr std::size_t kMaxKeptBytes = std::size_t{512} << 20;

 private:
  [[nodiscard]] std::size_t keptCountLocked() const noexcept;
  [[nodiscard]] std::size_t keptBytesLocked() const noexcept;

  // Oldest first; the empty slots at the end.
  std::array<std::optional<ScratchBlock>, kMaxKeptBlocks> kept_;
  mutable std::mutex lock_;
};

// The process's pool, which every host array's large storage goes through.
ArrayPool& arrayPool();

}  // namespace zel::host::detail
