// The memory behind vxCalloc: one block per request, zero-filled, owned by the call. Internal to
// the host.
#pragma once

#include <zelhost/switches.h>

#include <cstddef>
#include <vector>

namespace zel::host::detail {

// One zero-filled scratch block, freed when the block object dies. Move-only.
//
// With ScratchMemory::HugePages a block of kHugePageBytes or more is its own anonymous mapping,
// aligned to 2 MiB and advised for transparent huge pages: the kernel hands it out already zero
// (no second zeroing pass), and one fault maps 2 MiB instead of 4 KiB, which is most of the cost of
// writing fresh memory once. Its TLB reach also covers a whole tree of 10^7 weights, which a
// descent that lands on random pages needs. Smaller blocks, and every block with
// ScratchMemory::Calloc, come from calloc.
class ScratchBlock {
 public:
  ScratchBlock(std::size_t bytes, ScratchMemory memory);
  ~ScratchBlock();
  ScratchBlock(ScratchBlock&& other) noexcept;
  ScratchBlock& operator=(ScratchBlock&& other) noexcept;
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;

  [[nodiscard]] void* data() const noexcept { return data_; }
  // The bytes the block can hold: what was asked for, or the whole mapping.
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] bool mapped() const noexcept { return mappedBytes_ != 0; }

  // Makes the first `bytes` zero again, for the block's next use.
  void zero(std::size_t bytes) noexcept;

  // Whether a kept block may serve a request for `bytes`: it holds them, and at most twice as
  // many, so that a small request does not hold on to a large block.
  [[nodiscard]] bool servesRequest(std::size_t bytes) const noexcept {
    return capacity_ >= bytes && capacity_ / 2 <= bytes;
  }

 private:
  void release() noexcept;

  void* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t mappedBytes_ = 0;  // 0 for a calloc block, else the length of the mapping
};

// True when a block for `bytes` of `memory` is its own mapping.
bool wantsMapping(std::size_t bytes, ScratchMemory memory) noexcept;

// The blocks of the last call, kept warm for the next one. The C library would hand large freed
// blocks back to the system, and every call would fault its scratch in again page by page; a
// block taken from here only needs zeroing. Used by the thread that holds the host only.
class ScratchCache {
 public:
  // A zero-filled block of at least `bytes`: a kept block of the same kind that holds `bytes`
  // and at most twice as many (the smallest such), or a new one.
  ScratchBlock take(std::size_t bytes, ScratchMemory memory);
  // The end of a call: the blocks that no call took since the last keep are freed, and `blocks`
  // (the ending call's, its kMaxKeptBlocks largest) are kept instead. So the cache holds at most
  // what the last call used.
  void keep(std::vector<ScratchBlock>& blocks);
  void clear() noexcept { kept_.clear(); }

  // The most blocks kept: a module call takes three, with room for a front end's own.
  static constexpr std::size_t kMaxKeptBlocks = 8;

 private:
  std::vector<ScratchBlock> kept_;
};

// The size of a transparent huge page on x86-64, and the smallest block that gets its own mapping:
// below it a mapping would gain no huge page.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

}  // namespace zel::host::detail
