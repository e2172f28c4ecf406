// Scratch blocks from calloc or from huge-page mappings.
#include "memory/scratch_allocator.h"

#include <zelhost/host_errors.h>

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace zel::host::detail {
namespace {

std::size_t roundUp(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

[[noreturn]] void outOfMemory(std::size_t bytes, const char* what) {
  throw OutOfMemory("no memory for a block of " + std::to_string(bytes) + " bytes (" + what + ")");
}

// A zero-filled mapping of `length` bytes (a multiple of kHugePageBytes) that starts on a 2 MiB
// boundary, so that every 2 MiB of it can be a huge page. The kernel aligns nothing for us: map one
// huge page more than needed and unmap the unaligned head and the tail.
void* mapHugePages(std::size_t length) {
  const std::size_t padded = length + kHugePageBytes;
  void* raw = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    outOfMemory(length, std::strerror(errno));
  }
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::size_t head = roundUp(start, kHugePageBytes) - start;
  const std::size_t tail = padded - head - length;
  char* const block = static_cast<char*>(raw) + head;
  if (head != 0) {
    munmap(raw, head);
  }
  if (tail != 0) {
    munmap(block + length, tail);
  }
  // Advice only: where the kernel has no huge page to give, the block is served in small pages and
  // is just as zero.
  madvise(block, length, MADV_HUGEPAGE);
  return block;
}

}  // namespace

bool wantsMapping(std::size_t bytes, ScratchMemory memory) noexcept {
  return memory == ScratchMemory::HugePages && bytes >= kHugePageBytes;
}

ScratchBlock::ScratchBlock(std::size_t bytes, ScratchMemory memory) {
  if (wantsMapping(bytes, memory)) {
    mappedBytes_ = roundUp(bytes, kHugePageBytes);
    capacity_ = mappedBytes_;
    data_ = mapHugePages(mappedBytes_);
    return;
  }
  // One byte at least, so that every block has its own non-null address.
  capacity_ = bytes == 0 ? 1 : bytes;
  data_ = std::calloc(capacity_, 1);
  if (data_ == nullptr) {
    outOfMemory(bytes, "calloc failed");
  }
}

ScratchBlock::~ScratchBlock() { release(); }

ScratchBlock::ScratchBlock(ScratchBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)) {}

ScratchBlock& ScratchBlock::operator=(ScratchBlock&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    mappedBytes_ = std::exchange(other.mappedBytes_, 0);
  }
  return *this;
}

void ScratchBlock::release() noexcept {
  if (data_ == nullptr) {
    return;
  }
  if (mappedBytes_ != 0) {
    munmap(data_, mappedBytes_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  capacity_ = 0;
  mappedBytes_ = 0;
}

void ScratchBlock::zero(std::size_t bytes) noexcept {
  // A mapping hands its pages back instead: they read as zero again, and only those that the next
  // call touches are faulted in, as in a fresh mapping. A memset would write every byte, also those
  // of a block that the next call asks for and leaves untouched.
  if (mapped() && madvise(data_, mappedBytes_, MADV_DONTNEED) == 0) {
    return;
  }
  std::memset(data_, 0, bytes);
}

ScratchBlock ScratchCache::take(std::size_t bytes, ScratchMemory memory) {
  const bool mapping = wantsMapping(bytes, memory);
  auto best = kept_.end();
  for (auto block = kept_.begin(); block != kept_.end(); ++block) {
    const bool fits = block->servesRequest(bytes) && block->mapped() == mapping;
    if (fits && (best == kept_.end() || block->capacity() < best->capacity())) {
      best = block;
    }
  }
  if (best == kept_.end()) {
    return {bytes, memory};
  }
  ScratchBlock taken = std::move(*best);
  *best = std::move(kept_.back());
  kept_.pop_back();
  // The caller may use only the bytes it asked for, so only those need zeroing.
  taken.zero(bytes);
  return taken;
}

void ScratchCache::keep(std::vector<ScratchBlock>& blocks) {
  kept_.clear();
  // A module call takes three blocks. A call that took many more (a test or a benchmark that
  // builds a tree after tree) keeps only its largest ones: those are the ones whose faults cost,
  // and `take` looks through every kept block.
  if (blocks.size() > kMaxKeptBlocks) {
    std::nth_element(
        blocks.begin(), blocks.begin() + kMaxKeptBlocks, blocks.end(),
        [](const ScratchBlock& a, const ScratchBlock& b) { return a.capacity() > b.capacity(); });
    blocks.erase(blocks.begin() + kMaxKeptBlocks, blocks.end());
  }
  for (ScratchBlock& block : blocks) {
    kept_.push_back(std::move(block));
  }
  blocks.clear();
}

}  // namespace zel::host::detail
