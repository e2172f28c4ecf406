// A buffer of candidates for a large call, in memory that the kernel may back with huge pages and
// that later calls use again.
#pragma once

#include <lotpick/keys.h>

#include <cstddef>

namespace lotpick::keys {

// `count` candidates, uninitialised. From 4 MiB on, whole 2 MiB pages mapped for the buffer and
// marked for huge pages: a call of 10^7 candidates otherwise takes some 40000 page faults of
// 4 KiB for each buffer it touches. Smaller ones come from the allocator. Throws std::bad_alloc.
//
// A mapping is not unmapped when its buffer goes: it is kept for the next buffer that fits in it
// (a few of them, together at most a quarter of the memory), and meanwhile marked as free to the
// kernel, which takes its pages back only when memory runs short. On these machines touching
// fresh memory is most of a large call (the kernel clears every page of a fresh mapping at its
// first touch); a mapping used again costs nothing of that.
class HugeBuffer {
 public:
  explicit HugeBuffer(std::size_t count);
  HugeBuffer(const HugeBuffer&) = delete;
  HugeBuffer& operator=(const HugeBuffer&) = delete;
  ~HugeBuffer();

  Candidate* get() const { return data_; }

 private:
  std::size_t bytes_;
  Candidate* data_ = nullptr;
  bool mapped_ = false;
};

}  // namespace lotpick::keys
