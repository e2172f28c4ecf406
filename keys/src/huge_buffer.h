// A buffer of candidates for a large call, in memory that the kernel may back with huge pages and
// that later calls use again.
#pragma once

#include <lotpick/keys.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace lotpick::keys {

// `count` candidates, uninitialised. From 256 KiB on, a mapping of the buffer's own; from 4 MiB
// on, of whole 2 MiB pages marked for huge pages: a call of 10^7 candidates otherwise takes some
// 40000 page faults of 4 KiB for each buffer it touches. Smaller ones come from the allocator.
// Throws std::bad_alloc.
//
// A mapping is not unmapped when its buffer goes: it is kept for the next buffer that fits in it
// (up to 64 of them, together at most a quarter of the memory, until releaseKeptMemory unmaps
// them), and meanwhile marked as free to the kernel, which takes its pages back only when memory
// runs short (until then they count in the process's resident size). On these machines touching
// fresh memory is most of a large call (the kernel clears every page of a fresh mapping at its
// first touch); a mapping used again costs nothing of that.
class HugeBuffer {
 public:
  explicit HugeBuffer(std::size_t count);
  HugeBuffer(const HugeBuffer&) = delete;
  HugeBuffer& operator=(const HugeBuffer&) = delete;
  ~HugeBuffer();

  [[nodiscard]] Candidate* get() const { return data_; }

 private:
  std::size_t bytes_;
  Candidate* data_ = nullptr;
  bool mapped_ = false;
};

// The bytes of the mappings kept for later buffers (those of buffers alive are not counted).
std::size_t keptMappingBytes();

// A list of candidates in such buffers, which grows by twice its room when it must: the kernel
// writes a block of candidates straight past its end.
class CandidateList {
 public:
  explicit CandidateList(std::uint64_t room)
      : room_(std::max<std::uint64_t>(room, 1)), buffer_(std::make_unique<HugeBuffer>(room_)) {}

  [[nodiscard]] Candidate* data() const { return buffer_->get(); }
  [[nodiscard]] std::uint64_t size() const { return size_; }
  [[nodiscard]] std::span<const Candidate> view() const { return {data(), size_}; }

  // Where up to `count` more candidates go; grew() then counts those written there.
  Candidate* roomFor(std::uint64_t count) {
    if (size_ + count > room_) {
      const std::uint64_t room = std::max(2 * room_, size_ + count);
      auto larger = std::make_unique<HugeBuffer>(room);
      std::copy(data(), data() + size_, larger->get());
      buffer_ = std::move(larger);
      room_ = room;
    }
    return data() + size_;
  }
  void grew(std::uint64_t count) { size_ += count; }
  void shrink(std::uint64_t size) { size_ = std::min(size, size_); }

 private:
  std::uint64_t room_;
  std::unique_ptr<HugeBuffer> buffer_;
  std::uint64_t size_ = 0;
};

}  // namespace lotpick::keys
