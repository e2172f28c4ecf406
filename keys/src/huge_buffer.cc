#include "huge_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace lotpick::keys {
namespace {

constexpr std::size_t kPage = std::size_t{4} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMappedFrom = std::size_t{256} << 10;
constexpr std::size_t kHugeFrom = std::size_t{4} << 20;
// Mappings kept at most: a call holds a pool a thread, or two buffers at k = n, and a few calls
// may run at once on threads of their own.
constexpr std::size_t kMostKept = 64;

struct Mapping {
  void* memory;
  std::size_t bytes;
};

// The mappings that buffers gave back, oldest first.
class KeptMappings {
 public:
  // The smallest kept mapping of `bytes` to twice that, taken out of the kept ones (a larger one
  // stays for a larger buffer); or a new one, marked for huge pages from 4 MiB on.
  Mapping take(std::size_t bytes) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      auto best = kept_.end();
      for (auto m = kept_.begin(); m != kept_.end(); ++m) {
        if (m->bytes >= bytes && m->bytes / 2 <= bytes &&
            (best == kept_.end() || m->bytes < best->bytes)) {
          best = m;
        }
      }
      if (best != kept_.end()) {
        const Mapping found = *best;
        keptBytes_ -= found.bytes;
        kept_.erase(best);
        return found;
      }
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      // The kept mappings hold address space (under a cap on it, all of it may be gone): they
      // go before the call is refused for want of memory.
      unmapKept();
      memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    if (memory == MAP_FAILED) {
      throw std::bad_alloc();
    }
    if (bytes >= kHugeFrom) {
      madvise(memory, bytes, MADV_HUGEPAGE);  // a hint: without it the buffer works the same
    }
    return {memory, bytes};
  }

  // Keeps the mapping for a later buffer, its pages free for the kernel to take back; past the
  // limits, the oldest kept mappings are unmapped.
  void give(Mapping mapping) {
    // What the buffer held is of no further use: the kernel may drop the pages instead of
    // swapping them out, and a later write keeps any it has not dropped, without a fault.
    madvise(mapping.memory, mapping.bytes, MADV_FREE);
    std::vector<Mapping> unmap;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      kept_.push_back(mapping);
      keptBytes_ += mapping.bytes;
      while (!kept_.empty() && (kept_.size() > kMostKept || keptBytes_ > limit_)) {
        unmap.push_back(kept_.front());
        keptBytes_ -= kept_.front().bytes;
        kept_.erase(kept_.begin());
      }
    }
    for (const Mapping& m : unmap) {
      munmap(m.memory, m.bytes);
    }
  }

  // Unmaps every kept mapping (outside the lock: munmap of a large one takes a while).
  void unmapKept() {
    std::vector<Mapping> unmap;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      unmap.swap(kept_);
      keptBytes_ = 0;
    }
    for (const Mapping& m : unmap) {
      munmap(m.memory, m.bytes);
    }
  }

  std::size_t keptBytes() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return keptBytes_;
  }

 private:
  static std::size_t quarterOfMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
      return 0;  // unknown: keep none
    }
    return static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(pageSize);
  }

  std::mutex mutex_;
  std::vector<Mapping> kept_;
  std::size_t keptBytes_ = 0;
  std::size_t limit_ = quarterOfMemory();
};

KeptMappings& keptMappings() {
  static auto* const kept = new KeptMappings;  // never destroyed: buffers may outlive
                                               // static destruction on other threads
  return *kept;
}

}  // namespace

void releaseKeptMemory() { keptMappings().unmapKept(); }

std::size_t keptMappingBytes() { return keptMappings().keptBytes(); }

HugeBuffer::HugeBuffer(std::size_t count) : bytes_(count * sizeof(Candidate)) {
  if (bytes_ < kMappedFrom) {
    data_ = new Candidate[count];  // NOLINT(cppcoreguidelines-owning-memory): freed below
    return;
  }
  const std::size_t unit = bytes_ >= kHugeFrom ? kHugePage : kPage;
  const Mapping mapping = keptMappings().take((bytes_ + unit - 1) / unit * unit);
  bytes_ = mapping.bytes;
  data_ = static_cast<Candidate*>(mapping.memory);
  mapped_ = true;
}

HugeBuffer::~HugeBuffer() {
  if (mapped_) {
    keptMappings().give({data_, bytes_});
  } else {
    delete[] data_;  // NOLINT(cppcoreguidelines-owning-memory)
  }
}

}  // namespace lotpick::keys
