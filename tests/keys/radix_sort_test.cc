// The radix sort against std::stable_sort: keys with many ties, keys whose top digits never vary
// (passes skipped), and sizes that split into several parts.
#include "radix_sort.h"

#include <oneapi/tbb/task_arena.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using lotpick::keys::Candidate;

struct SortCase {
  const char* name;
  std::size_t n;
  std::uint64_t keyMask;  // the bits of a key that vary
  int threads;
};

TEST(RadixSort, SortsStablyByKeyAsStableSortDoes) {
  const SortCase cases[] = {
      {"empty", 0, ~0ULL, 2},
      {"one", 1, ~0ULL, 2},
      {"full keys, one part", 5000, ~0ULL, 1},
      {"full keys, three parts", 300001, ~0ULL, 3},
      {"many ties, four parts", 400000, 0xffULL, 4},
      {"top digits fixed", 200003, 0x000fff0000000fffULL, 3},
      {"every key equal", 140000, 0, 2},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 bits(c.n);
    std::vector<Candidate> data(c.n);
    for (std::size_t i = 0; i < c.n; ++i) {
      data[i] = {(bits() & c.keyMask) | 0x4300000000000000ULL, i};
    }
    std::vector<Candidate> expected = data;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
    std::vector<Candidate> scratch(c.n);
    tbb::task_arena arena(c.threads);
    arena.execute([&] { lotpick::keys::radixSortByKey(data.data(), scratch.data(), c.n); });
    EXPECT_TRUE(data == expected);
  }
}

}  // namespace
