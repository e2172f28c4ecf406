// A buffer of candidates for a large call, in memory that the kernel may back with huge pages.
#pragma once

#include <lotpick/keys.h>

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace lotpick::keys {

// `count` candidates, uninitialised. From 4 MiB on, whole 2 MiB pages mapped for the buffer and
// marked for huge pages: a call of 10^7 candidates otherwise takes some 40000 page faults of
// 4 KiB for each buffer it touches. Smaller ones come from the allocator. Throws std::bad_alloc.
class HugeBuffer {
 public:
  explicit HugeBuffer(std::size_t count) : bytes_(count * sizeof(Candidate)) {
    if (bytes_ < kHugeFrom) {
      data_ = new Candidate[count];  // NOLINT(cppcoreguidelines-owning-memory): freed below
      return;
    }
    bytes_ = (bytes_ + kHugePage - 1) / kHugePage * kHugePage;
    void* memory =
        mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      throw std::bad_alloc();
    }
    madvise(memory, bytes_, MADV_HUGEPAGE);  // a hint: without it the buffer works the same
    data_ = static_cast<Candidate*>(memory);
    mapped_ = true;
  }
  HugeBuffer(const HugeBuffer&) = delete;
  HugeBuffer& operator=(const HugeBuffer&) = delete;
  ~HugeBuffer() {
    if (mapped_) {
      munmap(data_, bytes_);
    } else {
      delete[] data_;  // NOLINT(cppcoreguidelines-owning-memory)
    }
  }

  Candidate* get() const { return data_; }

 private:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kHugeFrom = std::size_t{4} << 20;
  std::size_t bytes_;
  Candidate* data_ = nullptr;
  bool mapped_ = false;
};

}  // namespace lotpick::keys
