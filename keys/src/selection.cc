#include "selection.h"

#include "bucket_sort.h"
#include "huge_buffer.h"
#include "interrupt_check.h"
#include "kernels.h"
#include "key_bound.h"
#include "keys_errors.h"
#include "weight_check.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cassert>
#include <memory>

namespace lotpick::keys {
namespace {

using Range = tbb::blocked_range<std::uint64_t>;

// Elements whose keys a task computes into its buffer at a time: 64 KiB of candidates.
constexpr std::uint64_t kBlock = kBlockElements;

// The candidates that the kernel pass kept, in parts that the sort reads where they lie: the
// pools' or the parts' own lists, or stretches of one buffer that every part wrote its own of;
// and the counts of the weights that the pass read.
struct Survivors {
  std::vector<CandidateList> lists;
  std::unique_ptr<HugeBuffer> whole;
  std::vector<std::span<const Candidate>> parts;
  WeightTally tally;

  [[nodiscard]] std::uint64_t count() const {
    std::uint64_t total = 0;
    for (const std::span<const Candidate> part : parts) {
      total += part.size();
    }
    return total;
  }
};

// One thread's share of the k smallest so far: every candidate below `bound` that it has seen,
// pruned back to its k smallest once a block leaves it 2k or more (so it never holds 2k + kBlock).
// Afterwards `bound` is the k-th smallest kept, and no candidate at or above it can be among the k
// smallest of all; `filter` is the bound as the kernel takes it.
struct Pool {
  CandidateList kept;
  Candidate bound;
  KeyBound filter;
  WeightTally tally;
};

void prune(Pool& pool, std::uint64_t k) {
  assert(k > 0 && pool.kept.size() > k);
  Candidate* first = pool.kept.data();
  std::nth_element(first, first + (k - 1), first + pool.kept.size());
  pool.kept.shrink(k);
  pool.bound = *std::max_element(first, first + k);
  pool.filter = keyBoundOf(pool.bound.key);
}

// The sparse way, for k small against n / threads: each thread keeps at most 2k + kBlock
// candidates, so memory is O(k * threads), and a key above the thread's bound costs one
// comparison, or none when the filter passes over it. Those of key at most `boundKey` only: fewer
// than k of them in all come back as they are. The pools' k smallest together hold the k smallest
// of all.
Survivors survivorsByPools(std::span<const double> weights, std::uint64_t offset, std::uint64_t k,
                           std::uint64_t seed, InterruptFlag interrupt, std::uint64_t boundKey) {
  const BlockKernel kernel = blockKernel();
  tbb::enumerable_thread_specific<Pool> pools([&] {
    return Pool{
        CandidateList(2 * k + kBlock), {boundKey, ~std::uint64_t{0}}, keyBoundOf(boundKey), {}};
  });
  tbb::parallel_for(Range(0, weights.size(), kBlock), [&](const Range& range) {
    Pool& pool = pools.local();
    for (std::uint64_t first = range.begin(); first < range.end(); first += kBlock) {
      checkInterrupt(interrupt);
      const std::uint64_t count = std::min(kBlock, range.end() - first);
      // The kernel writes past the pool's end; those below the pool's bound close up there.
      Candidate* fresh = pool.kept.roomFor(kBlock);
      const std::uint64_t found = kernel(weights.data() + first, count, offset + first, seed,
                                         pool.filter, fresh, pool.tally);
      std::uint64_t kept = 0;
      for (std::uint64_t j = 0; j < found; ++j) {
        if (fresh[j] < pool.bound) {
          fresh[kept++] = fresh[j];
        }
      }
      pool.kept.grew(kept);
      if (pool.kept.size() >= 2 * k) {
        prune(pool, k);
      }
    }
  });
  Survivors survivors;
  for (Pool& pool : pools) {
    survivors.lists.push_back(std::move(pool.kept));
    survivors.tally += pool.tally;
  }
  for (const CandidateList& list : survivors.lists) {
    survivors.parts.push_back(list.view());
  }
  return survivors;
}

// How n weights are cut into parts of whole blocks: several parts a thread of the arena, so that
// a slow thread holds up little.
struct PartsOf {
  std::uint64_t parts;
  std::uint64_t partSize;  // elements; the last part may be shorter
};

PartsOf partsOf(std::uint64_t n) {
  const auto threads = static_cast<std::uint64_t>(tbb::this_task_arena::max_concurrency());
  const std::uint64_t blocks = (n + kBlock - 1) / kBlock;
  const std::uint64_t parts = std::min(blocks, 4 * threads);
  return {parts, (blocks + parts - 1) / parts * kBlock};
}

// The dense way, for k a large share of n: the candidates of key at most `boundKey`, part by part.
Survivors survivorsByParts(std::span<const double> weights, std::uint64_t offset, std::uint64_t k,
                           std::uint64_t seed, InterruptFlag interrupt, std::uint64_t boundKey) {
  const std::uint64_t n = weights.size();
  const BlockKernel kernel = blockKernel();
  const KeyBound bound = keyBoundOf(boundKey);
  const PartsOf cut = partsOf(n);
  const std::uint64_t parts = cut.parts;
  const std::uint64_t partSize = cut.partSize;
  Survivors survivors;
  std::vector<WeightTally> tallies(parts);
  const auto addTallies = [&] {
    for (const WeightTally& tally : tallies) {
      survivors.tally += tally;
    }
  };
  if (boundKey == kNeverKey) {
    // Every positive weight is kept: each part writes at its own place in one buffer of n.
    survivors.whole = std::make_unique<HugeBuffer>(n);
    Candidate* all = survivors.whole->get();
    std::vector<std::uint64_t> kept(parts, 0);
    tbb::parallel_for(std::uint64_t{0}, parts, [&](std::uint64_t p) {
      const std::uint64_t last = std::min(n, (p + 1) * partSize);
      for (std::uint64_t first = p * partSize; first < last; first += kBlock) {
        checkInterrupt(interrupt);
        const std::uint64_t count = std::min(kBlock, last - first);
        kept[p] += kernel(weights.data() + first, count, offset + first, seed, bound,
                          all + p * partSize + kept[p], tallies[p]);
      }
    });
    for (std::uint64_t p = 0; p < parts; ++p) {
      survivors.parts.emplace_back(all + p * partSize, kept[p]);
    }
    addTallies();
    return survivors;
  }
  // A sampled bound keeps a little more than k in all.
  const std::uint64_t expected = std::min(partSize, (k / parts) * 5 / 4 + kBlock);
  for (std::uint64_t p = 0; p < parts; ++p) {
    survivors.lists.emplace_back(expected);
  }
  tbb::parallel_for(std::uint64_t{0}, parts, [&](std::uint64_t p) {
    CandidateList& mine = survivors.lists[p];
    const std::uint64_t last = std::min(n, (p + 1) * partSize);
    for (std::uint64_t first = p * partSize; first < last; first += kBlock) {
      checkInterrupt(interrupt);
      const std::uint64_t count = std::min(kBlock, last - first);
      mine.grew(kernel(weights.data() + first, count, offset + first, seed, bound,
                       mine.roomFor(kBlock), tallies[p]));
    }
  });
  for (const CandidateList& list : survivors.lists) {
    survivors.parts.push_back(list.view());
  }
  addTallies();
  return survivors;
}

// The candidates among which the k smallest are, at least min(k, positive weights) of them.
// Refuses negative and NaN weights, and fewer than `required` positive ones, before the k
// smallest are sought again without a bound: the kernel pass that finds the candidates counts
// the weights too, so that no pass of its own is needed.
Survivors survivors(std::span<const double> weights, std::uint64_t offset, std::uint64_t k,
                    std::uint64_t seed, InterruptFlag interrupt,
                    std::optional<std::uint64_t> startBound, std::uint64_t required) {
  if (k == 0) {
    const WeightCount count = countWeights(weights);
    refuseWeights(count, required);
    Survivors none;
    none.tally.positive = count.positive;
    return none;
  }
  if (weights.empty()) {
    return {};
  }
  const std::uint64_t bound = startBound ? *startBound : sampledBound(weights, offset, k, seed);
  const auto threads = static_cast<std::uint64_t>(tbb::this_task_arena::max_concurrency());
  // Pools would hold up to 2k candidates per thread; past n / 2 in all, parts that keep every
  // candidate below the bound cost less memory and no pruning.
  const auto gather = 2 * k * threads >= weights.size() ? survivorsByParts : survivorsByPools;
  Survivors found = gather(weights, offset, k, seed, interrupt, bound);
  refuseTallied(weights, found.tally, required);
  if (found.count() < k && bound != kNeverKey) {
    // Fewer than k keys below the bound: the k smallest are not all known. Start again without.
    found = gather(weights, offset, k, seed, interrupt, kNeverKey);
  }
  return found;
}

}  // namespace

Smallest smallest(std::span<const double> weights, std::uint64_t offset, std::uint64_t k,
                  std::uint64_t seed, InterruptFlag interrupt,
                  std::optional<std::uint64_t> startBound) {
  const Survivors found = survivors(weights, offset, k, seed, interrupt, startBound, 0);
  Smallest result{std::vector<Candidate>(std::min(k, found.count())), found.tally.positive};
  sortSmallest(found.parts, k, {.candidates = result.candidates.data()}, interrupt);
  return result;
}

KeysBetween between(std::span<const double> weights, std::uint64_t offset, std::uint64_t from,
                    std::uint64_t atMost, std::uint64_t seed, InterruptFlag interrupt) {
  const std::uint64_t n = weights.size();
  if (n == 0) {
    return {};
  }
  const BlockKernel kernel = blockKernel();
  const KeyBound bound = keyBoundOf(atMost);
  const PartsOf cut = partsOf(n);
  const std::uint64_t parts = cut.parts;
  const std::uint64_t partSize = cut.partSize;
  // Each part keeps the candidates of its blocks in [from, atMost] and counts those below from,
  // which it drops as each block is made: it never holds more than its own share of the range.
  std::vector<CandidateList> lists;
  lists.reserve(parts);
  for (std::uint64_t p = 0; p < parts; ++p) {
    lists.emplace_back(kBlock);
  }
  std::vector<WeightTally> tallies(parts);
  std::vector<std::uint64_t> below(parts, 0);
  tbb::parallel_for(std::uint64_t{0}, parts, [&](std::uint64_t p) {
    CandidateList& mine = lists[p];
    const std::uint64_t last = std::min(n, (p + 1) * partSize);
    for (std::uint64_t first = p * partSize; first < last; first += kBlock) {
      checkInterrupt(interrupt);
      const std::uint64_t count = std::min(kBlock, last - first);
      Candidate* fresh = mine.roomFor(kBlock);
      const std::uint64_t found =
          kernel(weights.data() + first, count, offset + first, seed, bound, fresh, tallies[p]);
      std::uint64_t kept = 0;
      for (std::uint64_t j = 0; j < found; ++j) {
        if (fresh[j].key >= from) {
          fresh[kept++] = fresh[j];
        }
      }
      below[p] += found - kept;
      mine.grew(kept);
    }
  });
  WeightTally tally;
  KeysBetween result;
  std::vector<std::span<const Candidate>> views;
  for (std::uint64_t p = 0; p < parts; ++p) {
    tally += tallies[p];
    result.below += below[p];
    views.push_back(lists[p].view());
  }
  refuseTallied(weights, tally, 0);
  result.positives = tally.positive;
  std::uint64_t total = 0;
  for (const std::span<const Candidate> view : views) {
    total += view.size();
  }
  result.candidates.resize(total);
  sortSmallest(views, total, {.candidates = result.candidates.data()}, interrupt);
  return result;
}

void drawRow(std::span<const double> weights, std::uint64_t seed, std::span<std::int64_t> out,
             InterruptFlag interrupt, std::optional<std::uint64_t> startBound) {
  const std::uint64_t k = out.size();
  const Survivors found = survivors(weights, 0, k, seed, interrupt, startBound, k);
  if (found.count() < k) {
    refuse(kinds::ErrorKind::PosWeights);
  }
  sortSmallest(found.parts, k, {.indices = out.data()}, interrupt);
}

}  // namespace lotpick::keys
