#include "radix_sort.h"

#include "interrupt_check.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace lotpick::keys {
namespace {

constexpr int kDigitBits = 8;
constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
constexpr int kPasses = 64 / kDigitBits;
// Candidates per part at least: fewer would cost more in counting than in sorting.
constexpr std::size_t kLeastPart = std::size_t{1} << 16;

using Counts = std::array<std::size_t, kDigits>;

std::size_t digitOf(const Candidate& c, int shift) {
  return static_cast<std::size_t>(c.key >> shift) & (kDigits - 1);
}

}  // namespace

void radixSortByKey(Candidate* data, Candidate* scratch, std::size_t n, InterruptFlag interrupt) {
  if (n < 2) {
    return;
  }
  const auto threads = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  const std::size_t parts = std::max<std::size_t>(1, std::min(threads, n / kLeastPart));
  const std::size_t partSize = (n + parts - 1) / parts;
  std::vector<Counts> counts(parts);
  Candidate* from = data;
  Candidate* to = scratch;
  const auto eachPart = [&](auto&& body) {
    tbb::parallel_for(std::size_t{0}, parts, [&](std::size_t p) {
      body(p, p * partSize, std::min(n, (p + 1) * partSize));
    });
  };
  for (int pass = 0; pass < kPasses; ++pass) {
    checkInterrupt(interrupt);
    const int shift = pass * kDigitBits;
    // 1. Each part counts its digits.
    eachPart([&](std::size_t p, std::size_t first, std::size_t last) {
      Counts& c = counts[p];
      c.fill(0);
      for (std::size_t i = first; i < last; ++i) {
        ++c[digitOf(from[i], shift)];
      }
    });
    // 2. Where each part's candidates of each digit go: digit by digit, part by part, which keeps
    // the sort stable. A digit that every candidate has leaves the order as it is.
    std::size_t offset = 0;
    bool allOneDigit = false;
    for (std::size_t d = 0; d < kDigits; ++d) {
      std::size_t total = 0;
      for (std::size_t p = 0; p < parts; ++p) {
        const std::size_t count = counts[p][d];
        counts[p][d] = offset;
        offset += count;
        total += count;
      }
      allOneDigit |= total == n;
    }
    if (allOneDigit) {
      continue;
    }
    // 3. Each part moves its candidates to their places.
    eachPart([&](std::size_t p, std::size_t first, std::size_t last) {
      Counts& next = counts[p];
      for (std::size_t i = first; i < last; ++i) {
        to[next[digitOf(from[i], shift)]++] = from[i];
      }
    });
    std::swap(from, to);
  }
  if (from != data) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kLeastPart),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        std::copy(from + range.begin(), from + range.end(), data + range.begin());
                      });
  }
}

}  // namespace lotpick::keys
