// The bucket sort against std::sort: the k smallest in (key, element number) order, whatever the
// split into parts (empty ones among them) and the order within them, for keys that spread over
// the whole range, keys with many ties, keys whose top bits never vary, every key equal, and keys
// that the sample misjudges (most of them in one bucket).
#include "bucket_sort.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace {

namespace keys = lotpick::keys;
using keys::Candidate;

enum class Spread { kFull, kTies, kTopFixed, kAllEqual, kOneHeap, kHeavyTail };

struct SortCase {
  const char* name;
  std::uint64_t n;
  Spread spread;
  int threads;
};

std::uint64_t keyOf(Spread spread, std::mt19937_64& bits, std::uint64_t i, std::uint64_t n) {
  switch (spread) {
    case Spread::kFull:
      return bits();
    case Spread::kTies:
      return bits() & 0xff;
    case Spread::kTopFixed:
      return (bits() & 0x000fff0000000fffULL) | 0x4300000000000000ULL;
    case Spread::kAllEqual:
      return 0x4300000000000000ULL;
    case Spread::kOneHeap:
      // The sampled places (evenly spread) see keys over the whole range; every other candidate
      // lies in one narrow stretch of it.
      return i % 97 == 0 ? bits() : 0x4300000000000000ULL + (bits() & 0xfffff);
    case Spread::kHeavyTail: {
      // An exponent field near 1080 with a long upper tail, the shape of the kernel's keys.
      const auto tail = static_cast<std::uint64_t>(std::min(std::countr_zero(bits()), 50));
      return (1080 + 20 * tail) << 52 | (bits() >> 12);
    }
  }
  return i + n;  // unreachable
}

// n candidates numbered 0 .. n - 1, in a shuffled order, split into parts of uneven sizes, with
// empty parts between them.
struct Input {
  std::vector<Candidate> all;
  std::vector<std::span<const Candidate>> parts;
};

Input inputOf(const SortCase& c) {
  Input input;
  std::mt19937_64 bits(c.n * 7 + static_cast<std::uint64_t>(c.spread));
  for (std::uint64_t i = 0; i < c.n; ++i) {
    input.all.push_back({keyOf(c.spread, bits, i, c.n), i});
  }
  std::shuffle(input.all.begin(), input.all.end(), bits);
  std::uint64_t first = 0;
  while (first < c.n) {
    input.parts.emplace_back();  // empty
    const std::uint64_t size = std::min(c.n - first, bits() % (c.n / 3 + 2));
    input.parts.emplace_back(input.all.data() + first, size);
    first += size;
  }
  return input;
}

TEST(BucketSort, GivesTheKSmallestInOrder) {
  const SortCase cases[] = {
      {"empty", 0, Spread::kFull, 2},
      {"one", 1, Spread::kFull, 2},
      {"few, one bucket", 5000, Spread::kFull, 1},
      {"full keys, one thread", 300001, Spread::kFull, 1},
      {"full keys, three threads", 300001, Spread::kFull, 3},
      {"many ties, four threads", 400000, Spread::kTies, 4},
      {"top bits fixed", 200003, Spread::kTopFixed, 3},
      {"every key equal", 140000, Spread::kAllEqual, 2},
      {"most in one bucket", 200000, Spread::kOneHeap, 4},
      {"heavy upper tail", 250000, Spread::kHeavyTail, 3},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Input input = inputOf(c);
    std::vector<Candidate> expected = input.all;
    std::sort(expected.begin(), expected.end());
    tbb::task_arena arena(c.threads);
    for (const std::uint64_t k : {std::uint64_t{1}, c.n / 10 + 1, c.n, c.n + 5}) {
      SCOPED_TRACE(k);
      const std::uint64_t wanted = std::min(k, c.n);
      std::vector<Candidate> sorted(wanted);
      std::vector<std::int64_t> indices(wanted + 1, -1);
      arena.execute([&] {
        EXPECT_EQ(keys::sortSmallest(input.parts, k, {.candidates = sorted.data()}), wanted);
        EXPECT_EQ(keys::sortSmallest(input.parts, k, {.indices = indices.data()}), wanted);
      });
      ASSERT_TRUE(std::equal(sorted.begin(), sorted.end(), expected.begin()));
      for (std::uint64_t j = 0; j < wanted; ++j) {
        ASSERT_EQ(indices[j], static_cast<std::int64_t>(expected[j].index)) << j;
      }
      EXPECT_EQ(indices[wanted], -1);  // nothing past the row
    }
  }
}

TEST(BucketSort, StopsOnceInterrupted) {
  const Input input = inputOf({"interrupted", 100000, Spread::kFull, 2});
  const std::atomic<bool> interrupt{true};
  std::vector<std::int64_t> row(100000);
  EXPECT_THROW(keys::sortSmallest(input.parts, row.size(), {.indices = row.data()}, &interrupt),
               keys::Interrupted);
}

}  // namespace
