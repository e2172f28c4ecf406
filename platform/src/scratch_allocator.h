// The memory behind vxCalloc: one block per request, zero-filled, owned by the call. Internal to
// the host.
#pragma once

#include <zelhost/switches.h>

#include <cstddef>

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

 private:
  void release() noexcept;

  void* data_ = nullptr;
  std::size_t mappedBytes_ = 0;  // 0 for a calloc block, else the length of the mapping
};

// The size of a transparent huge page on x86-64, and the smallest block that gets its own mapping:
// below it a mapping would gain no huge page.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

}  // namespace zel::host::detail
