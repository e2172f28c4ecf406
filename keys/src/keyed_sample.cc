#include <lotpick/keys.h>

#include "bucket_sort.h"
#include "keys_errors.h"
#include "run_merge.h"
#include "selection.h"
#include "thread_count.h"

#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace lotpick::keys {
namespace {

// Elements per thread below which more threads cost more in starting and merging than they
// save (the measurements that chose it are in bench/results/2026-12-25-keys.md).
constexpr std::uint64_t kElementsPerThread = std::uint64_t{1} << 15;

// Runs `body` on an arena of `threads` threads (0: the default), fewer for few elements, for
// fewer cores or where no more threads can be started (usableThreads). The thread count changes
// no result, only the time.
template <class Body>
auto inArena(unsigned threads, std::uint64_t elements, Body&& body) {
  const std::uint64_t wanted = threads == 0 ? defaultThreadCount() : threads;
  const std::uint64_t useful = std::max<std::uint64_t>(1, elements / kElementsPerThread);
  const unsigned count = usableThreads(static_cast<unsigned>(std::min(wanted, useful)));
  if (count == 1) {
    // Small calls are the common case: one arena of the calling thread alone, made once, rather
    // than one made and torn down per call.
    static thread_local tbb::task_arena alone(1);
    return alone.execute(body);
  }
  // The last call's arena, kept for the next call of the same thread count: a fresh arena's
  // workers take part of a millisecond to join, as much as a call at n = 10^6 works on them.
  static thread_local std::unique_ptr<tbb::task_arena> last;
  if (!last || last->max_concurrency() != static_cast<int>(count)) {
    last = std::make_unique<tbb::task_arena>(static_cast<int>(count));
  }
  return last->execute(body);
}

// The kernels load the weights as doubles where they lie, which needs each at an address aligned
// for a double: a front end copies a misaligned buffer before it calls.
[[maybe_unused]] bool alignedForDoubles(std::span<const double> weights) {
  return reinterpret_cast<std::uintptr_t>(weights.data()) % alignof(double) == 0;
}

}  // namespace

std::uint64_t sampleSizeOf(double k, std::uint64_t n) {
  // As the module tests it: k < 0 is false for NaN, and k != floor(k) is true for it.
  if (k < 0.0 || k != std::floor(k)) {
    refuse(kinds::ErrorKind::InputKType);
  }
  if (k > static_cast<double>(n)) {
    refuse(kinds::ErrorKind::KTooLarge);
  }
  return static_cast<std::uint64_t>(k);
}

void sampleByKeys(std::span<const double> weights, std::uint64_t seed, unsigned threads,
                  std::span<std::int64_t> out, InterruptFlag interrupt) {
  assert(alignedForDoubles(weights));
  const std::uint64_t k = out.size();
  if (k > weights.size()) {
    refuse(kinds::ErrorKind::KTooLarge);
  }
  inArena(threads, weights.size(), [&] {
    drawRow(weights, seed, out, interrupt);
    return true;
  });
}

std::vector<std::int64_t> sampleByKeys(std::span<const double> weights, std::uint64_t k,
                                       std::uint64_t seed, unsigned threads,
                                       InterruptFlag interrupt) {
  if (k > weights.size()) {
    refuse(kinds::ErrorKind::KTooLarge);
  }
  std::vector<std::int64_t> row(k);
  sampleByKeys(weights, seed, threads, row, interrupt);
  return row;
}

std::vector<Candidate> smallestKeys(std::span<const double> chunk, std::uint64_t offset,
                                    std::uint64_t k, std::uint64_t seed, unsigned threads,
                                    InterruptFlag interrupt, std::uint64_t* positives) {
  assert(alignedForDoubles(chunk));
  Smallest found =
      inArena(threads, chunk.size(), [&] { return smallest(chunk, offset, k, seed, interrupt); });
  if (positives != nullptr) {
    *positives = found.positives;
  }
  return std::move(found.candidates);
}

std::vector<Candidate> smallestOf(std::span<const Candidate> candidates, std::uint64_t k,
                                  unsigned threads) {
  return inArena(threads, candidates.size(), [&] {
    std::vector<Candidate> row(std::min<std::uint64_t>(k, candidates.size()));
    const std::span<const Candidate> parts[] = {candidates};
    sortSmallest(parts, k, {.candidates = row.data()});
    return row;
  });
}

std::vector<std::int64_t> mergeSmallest(std::span<const Candidate> candidates, std::uint64_t k,
                                        unsigned threads) {
  if (candidates.size() < k) {
    refuse(kinds::ErrorKind::PosWeights);
  }
  return inArena(threads, candidates.size(), [&] {
    std::vector<std::int64_t> row(k);
    const std::span<const Candidate> parts[] = {candidates};
    sortSmallest(parts, k, {.indices = row.data()});
    return row;
  });
}

KeysBetween keysBetween(std::span<const double> chunk, std::uint64_t offset, std::uint64_t from,
                        std::uint64_t atMost, std::uint64_t seed, unsigned threads,
                        InterruptFlag interrupt) {
  assert(alignedForDoubles(chunk));
  return inArena(threads, chunk.size(),
                 [&] { return between(chunk, offset, from, atMost, seed, interrupt); });
}

namespace {

std::uint64_t runsSize(std::span<const std::span<const Candidate>> runs) {
  std::uint64_t total = 0;
  for (const std::span<const Candidate> run : runs) {
    total += run.size();
  }
  return total;
}

}  // namespace

std::vector<std::int64_t> mergeRuns(std::span<const std::span<const Candidate>> runs,
                                    std::uint64_t skip, std::uint64_t count, unsigned threads) {
  const std::uint64_t total = runsSize(runs);
  std::vector<std::int64_t> row(skip < total ? std::min(count, total - skip) : 0);
  inArena(threads, row.size(),
          [&] { return mergeRunsInto(runs, skip, count, {.indices = row.data()}); });
  return row;
}

std::vector<Candidate> mergeRunCandidates(std::span<const std::span<const Candidate>> runs,
                                          std::uint64_t count, unsigned threads) {
  std::vector<Candidate> merged(std::min(count, runsSize(runs)));
  inArena(threads, merged.size(),
          [&] { return mergeRunsInto(runs, 0, count, {.candidates = merged.data()}); });
  return merged;
}

}  // namespace lotpick::keys
