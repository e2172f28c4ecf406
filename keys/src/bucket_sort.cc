#include "bucket_sort.h"

#include "huge_buffer.h"
#include "interrupt_check.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

namespace lotpick::keys {
namespace {

using Parts = std::span<const std::span<const Candidate>>;

// Candidates a bucket holds on average: 64 KiB, and as much again for its sorted copy, well inside
// a core's second-level cache.
constexpr std::uint64_t kBucketTarget = 4096;
// Buckets at most: a piece's write positions into them (32 KiB) stay in the first-level cache.
constexpr std::uint64_t kMostBuckets = 4096;
// Keys are placed by their digit, one of 2^16 equal steps of the sampled key range, and a table
// from digit to bucket that the sample's quantiles make.
constexpr int kDigitBits = 16;
constexpr std::uint64_t kDigits = std::uint64_t{1} << kDigitBits;
// Within a bucket, the sub-digits are at most 2^13 (their counts, 32 KiB, on the stack).
constexpr int kMostSubBits = 13;
// Runs up to this long are sorted by insertion.
constexpr std::uint64_t kInsertionMost = 24;
// Candidates a piece of the counting and moving steps holds at least, and how many a piece goes
// through between looks at the interrupt flag.
constexpr std::uint64_t kLeastPiece = std::uint64_t{1} << 15;
constexpr std::uint64_t kCheckEvery = std::uint64_t{1} << 16;

// The bits that x takes up: 0 for 0, 64 for 2^63 and more.
int bitsOf(std::uint64_t x) { return static_cast<int>(std::bit_width(x)); }

// The parts as one sequence of candidates, part after part.
class Sequence {
 public:
  explicit Sequence(Parts parts) : parts_(parts), starts_(parts.size() + 1, 0) {
    for (std::size_t p = 0; p < parts.size(); ++p) {
      starts_[p + 1] = starts_[p] + parts[p].size();
    }
  }

  std::uint64_t size() const { return starts_.back(); }

  const Candidate& operator[](std::uint64_t i) const {
    const std::size_t p = partOf(i);
    return parts_[p][i - starts_[p]];
  }

  // Calls run(first candidate, count) over positions [first, last), a run at most kCheckEvery
  // long and within one part at a time, looking at the interrupt flag before each.
  template <class Run>
  void forEachRun(std::uint64_t first, std::uint64_t last, InterruptFlag interrupt,
                  Run&& run) const {
    if (first >= last) {
      return;
    }
    std::size_t p = partOf(first);
    while (first < last) {
      while (starts_[p + 1] <= first) {
        ++p;
      }
      const std::uint64_t end = std::min({last, starts_[p + 1], first + kCheckEvery});
      checkInterrupt(interrupt);
      run(parts_[p].data() + (first - starts_[p]), end - first);
      first = end;
    }
  }

 private:
  // The part that holds position i < size(): the last whose start is at most i, which is never
  // an empty one (an empty part starts where the next one does).
  std::size_t partOf(std::uint64_t i) const {
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), i) -
                                    starts_.begin() - 1);
  }

  Parts parts_;
  std::vector<std::uint64_t> starts_;
};

// A key's bucket: its digit (its place between the least and the greatest sampled key, in 2^16
// equal steps; keys outside go to the first or last digit), then the bucket that the table gives
// the digit. Monotone: a smaller key never goes to a later bucket, so the buckets in order hold
// the keys in order, and equal keys share a bucket.
class BucketMap {
 public:
  // The sample is sorted and not empty.
  BucketMap(std::span<const std::uint64_t> sortedSample, std::uint64_t buckets)
      : low_(sortedSample.front()),
        shift_(std::max(0, bitsOf(sortedSample.back() - low_) - kDigitBits)),
        table_(kDigits) {
    // Bucket j starts at the digit of the sample's j/buckets quantile; several quantiles of one
    // digit leave the buckets between them empty.
    const std::uint64_t size = sortedSample.size();
    std::uint64_t bucket = 0;
    for (std::uint64_t digit = 0; digit < kDigits; ++digit) {
      while (bucket + 1 < buckets &&
             digitOf(sortedSample[(bucket + 1) * size / buckets]) <= digit) {
        ++bucket;
      }
      table_[digit] = static_cast<std::uint16_t>(bucket);
    }
  }

  std::uint32_t operator()(std::uint64_t key) const { return table_[digitOf(key)]; }

 private:
  std::uint64_t digitOf(std::uint64_t key) const {
    const std::uint64_t above = key > low_ ? key - low_ : 0;
    return std::min(above >> shift_, kDigits - 1);
  }

  std::uint64_t low_;
  int shift_;
  std::vector<std::uint16_t> table_;
};

void insertionSort(Candidate* data, std::uint64_t count) {
  for (std::uint64_t i = 1; i < count; ++i) {
    const Candidate c = data[i];
    std::uint64_t j = i;
    for (; j > 0 && c < data[j - 1]; --j) {
      data[j] = data[j - 1];
    }
    data[j] = c;
  }
}

void sortRun(Candidate* data, std::uint64_t count) {
  if (count <= kInsertionMost) {
    insertionSort(data, count);
  } else {
    std::sort(data, data + count);
  }
}

// Sorts from[0 .. count) into to[0 .. count): by a sub-digit of the bucket's own key range into
// runs of at most one candidate on average, then by insertion over the whole, in which each
// candidate moves only within its run. Where the keys' spread leaves a run long, the runs are
// sorted one by one instead, so the time is O(count log count) at worst.
void sortBucket(const Candidate* from, std::uint64_t count, Candidate* to) {
  if (count <= kInsertionMost) {
    std::copy(from, from + count, to);
    insertionSort(to, count);
    return;
  }
  std::uint64_t low = from[0].key;
  std::uint64_t high = from[0].key;
  for (std::uint64_t i = 1; i < count; ++i) {
    low = std::min(low, from[i].key);
    high = std::max(high, from[i].key);
  }
  const int subBits = std::clamp(bitsOf(count), 4, kMostSubBits);
  const int shift = std::max(0, bitsOf(high - low) - subBits);
  const std::uint64_t subs = std::uint64_t{1} << subBits;
  std::array<std::uint32_t, (std::size_t{1} << kMostSubBits) + 1> next;  // filled below
  std::fill(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(subs + 1), 0);
  for (std::uint64_t i = 0; i < count; ++i) {
    ++next[((from[i].key - low) >> shift) + 1];
  }
  std::uint32_t longest = 0;
  for (std::uint64_t d = 1; d <= subs; ++d) {
    longest = std::max(longest, next[d]);
    next[d] += next[d - 1];
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    to[next[(from[i].key - low) >> shift]++] = from[i];
  }
  if (longest <= kInsertionMost) {
    insertionSort(to, count);
    return;
  }
  // next[d] is now where sub-digit d's run ends.
  std::uint64_t begin = 0;
  for (std::uint64_t d = 0; d < subs; ++d) {
    const std::uint64_t end = next[d];
    if (end - begin > 1) {
      sortRun(to + begin, end - begin);
    }
    begin = end;
  }
}

void write(SortedOut out, std::uint64_t at, const Candidate* sorted, std::uint64_t count) {
  if (out.indices != nullptr) {
    for (std::uint64_t i = 0; i < count; ++i) {
      out.indices[at + i] = static_cast<std::int64_t>(sorted[i].index);
    }
  } else {
    std::copy(sorted, sorted + count, out.candidates + at);
  }
}

// Few candidates: gathered and sorted as one bucket.
std::uint64_t sortFew(const Sequence& all, std::uint64_t wanted, SortedOut out,
                      InterruptFlag interrupt) {
  std::vector<Candidate> gathered;
  gathered.reserve(all.size());
  all.forEachRun(0, all.size(), interrupt, [&](const Candidate* run, std::uint64_t count) {
    gathered.insert(gathered.end(), run, run + count);
  });
  std::vector<Candidate> sorted(gathered.size());
  sortBucket(gathered.data(), gathered.size(), sorted.data());
  write(out, 0, sorted.data(), wanted);
  return wanted;
}

// Keys at evenly spread places, sorted: 8 a bucket and 1024 more, enough for quantiles that
// keep most buckets within a few times their share.
std::vector<std::uint64_t> sampleKeys(const Sequence& all, std::uint64_t buckets) {
  const std::uint64_t m = all.size();
  // Never empty (m is past 2 * kBucketTarget here), which the clamp tells the compiler too.
  const std::uint64_t size = std::clamp(m, std::uint64_t{1}, 8 * buckets + 1024);
  std::vector<std::uint64_t> sample(size);
  for (std::uint64_t i = 0; i < size; ++i) {
    sample[i] = all[i * m / size + m / size / 2].key;
  }
  std::sort(sample.begin(), sample.end());
  return sample;
}

}  // namespace

std::uint64_t sortSmallest(Parts parts, std::uint64_t k, SortedOut out, InterruptFlag interrupt) {
  const Sequence all(parts);
  const std::uint64_t m = all.size();
  const std::uint64_t wanted = std::min(k, m);
  if (wanted == 0) {
    return 0;
  }
  if (m <= 2 * kBucketTarget) {
    return sortFew(all, wanted, out, interrupt);
  }
  const std::uint64_t buckets = std::clamp(m / kBucketTarget, std::uint64_t{2}, kMostBuckets);
  const BucketMap bucketOf(sampleKeys(all, buckets), buckets);

  // 1. Each piece counts its candidates of each bucket.
  const auto threads = static_cast<std::uint64_t>(tbb::this_task_arena::max_concurrency());
  const std::uint64_t pieces = std::clamp(m / kLeastPiece, std::uint64_t{1}, 4 * threads);
  const auto pieceStart = [&](std::uint64_t p) { return p * m / pieces; };
  std::vector<std::uint64_t> next(pieces * buckets, 0);  // a row of counts, then places, a piece
  tbb::parallel_for(std::uint64_t{0}, pieces, [&](std::uint64_t p) {
    std::uint64_t* counts = next.data() + p * buckets;
    all.forEachRun(pieceStart(p), pieceStart(p + 1), interrupt,
                   [&](const Candidate* run, std::uint64_t count) {
                     for (std::uint64_t i = 0; i < count; ++i) {
                       ++counts[bucketOf(run[i].key)];
                     }
                   });
  });

  // 2. Where each piece's candidates of each bucket go: bucket by bucket, piece by piece. Only the
  // buckets that start below position `wanted` are needed.
  std::vector<std::uint64_t> bucketStart(buckets + 1, 0);
  std::uint64_t place = 0;
  for (std::uint64_t b = 0; b < buckets; ++b) {
    bucketStart[b] = place;
    for (std::uint64_t p = 0; p < pieces; ++p) {
      const std::uint64_t count = next[p * buckets + b];
      next[p * buckets + b] = place;
      place += count;
    }
  }
  bucketStart[buckets] = place;
  std::uint64_t needed = 1;
  while (bucketStart[needed] < wanted) {
    ++needed;
  }

  // 3. Each piece moves its candidates of the needed buckets to their places.
  const HugeBuffer bucketed(bucketStart[needed]);
  tbb::parallel_for(std::uint64_t{0}, pieces, [&](std::uint64_t p) {
    std::uint64_t* places = next.data() + p * buckets;
    all.forEachRun(pieceStart(p), pieceStart(p + 1), interrupt,
                   [&](const Candidate* run, std::uint64_t count) {
                     for (std::uint64_t i = 0; i < count; ++i) {
                       const std::uint32_t b = bucketOf(run[i].key);
                       if (b < needed) {
                         bucketed.get()[places[b]++] = run[i];
                       }
                     }
                   });
  });

  // 4. Each needed bucket is sorted in cache and written, up to position `wanted`.
  std::uint64_t largest = 0;
  for (std::uint64_t b = 0; b < needed; ++b) {
    largest = std::max(largest, bucketStart[b + 1] - bucketStart[b]);
  }
  tbb::enumerable_thread_specific<std::vector<Candidate>> scratch(largest);
  tbb::parallel_for(
      tbb::blocked_range<std::uint64_t>(0, needed, 1),
      [&](const tbb::blocked_range<std::uint64_t>& range) {
        checkInterrupt(interrupt);
        std::vector<Candidate>& sorted = scratch.local();
        for (std::uint64_t b = range.begin(); b != range.end(); ++b) {
          const std::uint64_t first = bucketStart[b];
          const std::uint64_t count = bucketStart[b + 1] - first;
          sortBucket(bucketed.get() + first, count, sorted.data());
          write(out, first, sorted.data(), std::min(count, wanted - first));  // first < wanted
        }
      });
  return wanted;
}

}  // namespace lotpick::keys
