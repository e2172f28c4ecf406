#include "group_buckets.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>

namespace lotpick::frontend {
namespace {

// A piece of rows is worth a thread of its own from this many rows on.
constexpr std::uint64_t kRowsPerPiece = std::uint64_t{1} << 16;
// The flag is read once per this many rows.
constexpr std::uint64_t kInterruptStride = 4096;

void checkInterrupt(const InterruptFlag* interrupt) {
  if (interrupt != nullptr && interrupt->load(std::memory_order_relaxed)) {
    throw keys::Interrupted();
  }
}

// A piece's counter for one group: step 1 counts its rows into `left`; step 3 writes them from
// `next` on, counting `left` down, so that a group number that changed meanwhile can overrun no
// bucket.
struct Cursor {
  std::uint64_t next = 0;
  std::uint64_t left = 0;
};

std::uint64_t rowKey(double w, std::uint64_t position, std::uint64_t seed) {
  if (w > 0.0) {
    return keys::elementKey(w, position, seed);
  }
  // -0.0 == 0.0; NaN compares equal to nothing.
  if (w == 0.0) {
    return kZeroKey;
  }
  return std::isnan(w) ? kNaNKey : kNegativeKey;
}

// The pieces: one per thread, but none of fewer than kRowsPerPiece rows, and no more than there
// are rows per group, so that the pieces' counters never outweigh the rows.
std::uint64_t pieceCount(std::uint64_t rows, std::uint64_t groups) {
  const auto threads = static_cast<std::uint64_t>(tbb::this_task_arena::max_concurrency());
  const std::uint64_t byRows = std::max<std::uint64_t>(1, rows / kRowsPerPiece);
  const std::uint64_t byGroups =
      std::max<std::uint64_t>(1, rows / std::max<std::uint64_t>(1, groups));
  return std::min({threads, byRows, byGroups});
}

std::string outOfRange(std::uint64_t row, std::int64_t number, std::uint64_t groups) {
  return "the group number of row " + std::to_string(row) + " is " + std::to_string(number) +
         ", which is neither " + std::to_string(kNoGroup) + " (no group) nor below the " +
         std::to_string(groups) + " groups";
}

}  // namespace

Buckets bucketRows(std::span<const double> weights, std::span<const std::int64_t> group,
                   std::uint64_t groups, std::uint64_t offset, std::uint64_t seed,
                   const InterruptFlag* interrupt) {
  const std::uint64_t n = group.size();
  if (weights.size() != n) {
    throw std::invalid_argument("there are " + std::to_string(weights.size()) + " weights for " +
                                std::to_string(n) + " group numbers");
  }
  const std::uint64_t pieces = pieceCount(n, groups);
  const auto firstRow = [&](std::uint64_t p) { return n / pieces * p + std::min(p, n % pieces); };
  std::vector<Cursor> cursors(pieces * groups);
  std::vector<std::uint64_t> firstBad(pieces, n);  // each piece's first row out of range

  // Calls each(i, g) for each row i of piece p that is in a group g, in order, until it returns
  // false; reads the flag once per kInterruptStride rows.
  const auto eachGroupedRow = [&](std::uint64_t p, auto&& each) {
    for (std::uint64_t i = firstRow(p), end = firstRow(p + 1); i < end; ++i) {
      if (i % kInterruptStride == 0) {
        checkInterrupt(interrupt);
      }
      const std::int64_t g = group[i];
      if (g != kNoGroup && !each(i, g)) {
        return;
      }
    }
  };

  // Step 1: each piece counts its rows of each group. Cost: a read and an increment a row.
  tbb::parallel_for(std::uint64_t{0}, pieces, [&](std::uint64_t p) {
    Cursor* counters = cursors.data() + p * groups;
    eachGroupedRow(p, [&](std::uint64_t i, std::int64_t g) {
      if (static_cast<std::uint64_t>(g) >= groups) {
        firstBad[p] = i;
        return false;
      }
      ++counters[g].left;
      return true;
    });
  });
  for (const std::uint64_t row : firstBad) {
    if (row < n) {
      throw std::invalid_argument(outOfRange(row, group[row], groups));
    }
  }

  // Step 2: the buckets in group order, each piece's part of a bucket after the earlier pieces'.
  Buckets buckets;
  buckets.starts.resize(groups + 1);
  std::uint64_t at = 0;
  for (std::uint64_t g = 0; g < groups; ++g) {
    buckets.starts[g] = at;
    for (std::uint64_t p = 0; p < pieces; ++p) {
      Cursor& cursor = cursors[p * groups + g];
      cursor.next = at;
      at += cursor.left;
    }
  }
  buckets.starts[groups] = at;
  buckets.slots = std::make_unique_for_overwrite<keys::Candidate[]>(at);

  // Step 3: each row's candidate into its bucket. Cost: a read of the weight and the group number,
  // the key (a generator block, a log and a division for a positive weight) and a write to a
  // bucket's next slot.
  std::atomic<bool> changed{false};
  keys::Candidate* const slots = buckets.slots.get();
  tbb::parallel_for(std::uint64_t{0}, pieces, [&](std::uint64_t p) {
    Cursor* counters = cursors.data() + p * groups;
    eachGroupedRow(p, [&](std::uint64_t i, std::int64_t g) {
      if (static_cast<std::uint64_t>(g) >= groups || counters[g].left == 0) {
        changed.store(true, std::memory_order_relaxed);
        return true;
      }
      Cursor& cursor = counters[g];
      --cursor.left;
      const std::uint64_t position = offset + i;
      slots[cursor.next++] = {rowKey(weights[i], position, seed), position};
      return true;
    });
  });
  const bool unfilled = std::any_of(cursors.begin(), cursors.end(),
                                    [](const Cursor& cursor) { return cursor.left != 0; });
  if (changed.load() || unfilled) {
    throw std::invalid_argument("the group numbers changed during the call");
  }
  return buckets;
}

}  // namespace lotpick::frontend
