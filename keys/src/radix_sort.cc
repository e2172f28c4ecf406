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

// Digits of 11 bits: six passes cover the 64-bit key, and 2048 buckets' write positions stay in
// the first-level cache.
constexpr int kDigitBits = 11;
constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
constexpr int kPasses = (64 + kDigitBits - 1) / kDigitBits;
// Candidates per part at least: fewer would cost more in counting than in sorting.
constexpr std::size_t kLeastPart = std::size_t{1} << 16;

using Counts = std::array<std::size_t, kDigits>;
using PassCounts = std::array<Counts, kPasses>;

std::size_t digitOf(const Candidate& c, int pass) {
  return static_cast<std::size_t>(c.key >> (pass * kDigitBits)) & (kDigits - 1);
}

}  // namespace

void radixSortByKey(Candidate* data, Candidate* scratch, std::size_t n, InterruptFlag interrupt) {
  if (n < 2) {
    return;
  }
  const auto threads = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  const std::size_t parts = std::max<std::size_t>(1, std::min(threads, n / kLeastPart));
  const std::size_t partSize = (n + parts - 1) / parts;
  std::vector<PassCounts> counts(parts);
  Candidate* from = data;
  Candidate* to = scratch;
  const auto eachPart = [&](auto&& body) {
    tbb::parallel_for(std::size_t{0}, parts, [&](std::size_t p) {
      body(p, p * partSize, std::min(n, (p + 1) * partSize));
    });
  };
  // 1. One read counts every pass's digits in each part: exact for the first pass that moves
  // anything, and for every pass when there is one part, whose order is the whole order. The
  // totals tell which passes move nothing: a digit that every candidate has keeps the order.
  eachPart([&](std::size_t p, std::size_t first, std::size_t last) {
    for (Counts& c : counts[p]) {
      c.fill(0);
    }
    for (std::size_t i = first; i < last; ++i) {
      for (int pass = 0; pass < kPasses; ++pass) {
        ++counts[p][static_cast<std::size_t>(pass)][digitOf(from[i], pass)];
      }
    }
  });
  bool moved = false;
  for (int pass = 0; pass < kPasses; ++pass) {
    const auto at = static_cast<std::size_t>(pass);
    bool allOneDigit = false;
    for (std::size_t d = 0; d < kDigits && !allOneDigit; ++d) {
      std::size_t total = 0;
      for (std::size_t p = 0; p < parts; ++p) {
        total += counts[p][at][d];
      }
      allOneDigit = total == n;
    }
    if (allOneDigit) {
      continue;
    }
    checkInterrupt(interrupt);
    // 2. With several parts, after a pass that moved candidates each part counts again.
    if (moved && parts > 1) {
      eachPart([&](std::size_t p, std::size_t first, std::size_t last) {
        Counts& c = counts[p][at];
        c.fill(0);
        for (std::size_t i = first; i < last; ++i) {
          ++c[digitOf(from[i], pass)];
        }
      });
    }
    // 3. Where each part's candidates of each digit go: digit by digit, part by part, which keeps
    // the sort stable.
    std::size_t offset = 0;
    for (std::size_t d = 0; d < kDigits; ++d) {
      for (std::size_t p = 0; p < parts; ++p) {
        const std::size_t count = counts[p][at][d];
        counts[p][at][d] = offset;
        offset += count;
      }
    }
    // 4. Each part moves its candidates to their places.
    eachPart([&](std::size_t p, std::size_t first, std::size_t last) {
      Counts& next = counts[p][at];
      for (std::size_t i = first; i < last; ++i) {
        to[next[digitOf(from[i], pass)]++] = from[i];
      }
    });
    std::swap(from, to);
    moved = true;
  }
  if (from != data) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kLeastPart),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        std::copy(from + range.begin(), from + range.end(), data + range.begin());
                      });
  }
}

}  // namespace lotpick::keys
