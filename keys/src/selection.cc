#include "selection.h"

#include "huge_buffer.h"
#include "interrupt_check.h"
#include "kernels.h"
#include "key_bound.h"
#include "keys_errors.h"
#include "radix_sort.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace lotpick::keys {
namespace {

using Range = tbb::blocked_range<std::uint64_t>;

// Elements whose keys a task computes into its buffer at a time: 64 KiB of candidates.
constexpr std::uint64_t kBlock = kBlockElements;

// One thread's share of the k smallest so far: every candidate below `bound` that it has seen,
// pruned back to its k smallest once a block leaves it 2k or more (so it never holds 2k + kBlock).
// Afterwards `bound` is the k-th smallest kept, and no candidate at or above it can be among the k
// smallest of all; `filter` is the bound as the kernel takes it.
struct Pool {
  std::vector<Candidate> kept;
  std::vector<Candidate> block;
  Candidate bound{kNeverKey, ~std::uint64_t{0}};
  KeyBound filter;
};

// Cuts the candidates down to their k smallest, in no particular order.
void keepSmallest(std::vector<Candidate>& candidates, std::uint64_t k) {
  if (candidates.size() <= k) {
    return;
  }
  if (k > 0) {
    const auto kth = candidates.begin() + static_cast<std::ptrdiff_t>(k - 1);
    std::nth_element(candidates.begin(), kth, candidates.end());
  }
  candidates.resize(k);
}

void prune(Pool& pool, std::uint64_t k) {
  assert(k > 0 && pool.kept.size() > k);
  keepSmallest(pool.kept, k);
  pool.bound = *std::max_element(pool.kept.begin(), pool.kept.end());
  pool.filter = keyBoundOf(pool.bound.key);
}

// The sparse way, for k small against n / threads: each thread keeps at most 2k + kBlock
// candidates, so memory is O(k * threads), and a key above the thread's bound costs one
// comparison, or none when the filter passes over it. Those of key at most `boundKey` only: fewer
// than k of them in all come back as they are.
std::vector<Candidate> smallestByPools(std::span<const double> weights, std::uint64_t offset,
                                       std::uint64_t k, std::uint64_t seed, InterruptFlag interrupt,
                                       std::uint64_t boundKey) {
  const BlockKernel kernel = blockKernel();
  tbb::enumerable_thread_specific<Pool> pools([&] {
    Pool pool;
    pool.kept.reserve(2 * k + kBlock);
    pool.block.resize(kBlock);
    pool.bound = {boundKey, ~std::uint64_t{0}};
    pool.filter = keyBoundOf(boundKey);
    return pool;
  });
  tbb::parallel_for(Range(0, weights.size(), kBlock), [&](const Range& range) {
    Pool& pool = pools.local();
    for (std::uint64_t first = range.begin(); first < range.end(); first += kBlock) {
      checkInterrupt(interrupt);
      const std::uint64_t count = std::min(kBlock, range.end() - first);
      const std::uint64_t found = kernel(weights.data() + first, count, offset + first, seed,
                                         pool.filter, pool.block.data());
      for (std::uint64_t j = 0; j < found; ++j) {
        const Candidate& c = pool.block[j];
        if (c < pool.bound) {
          pool.kept.push_back(c);
        }
      }
      if (pool.kept.size() >= 2 * k) {
        prune(pool, k);
      }
    }
  });
  std::vector<Candidate> all;
  for (const Pool& pool : pools) {
    all.insert(all.end(), pool.kept.begin(), pool.kept.end());
  }
  keepSmallest(all, k);
  tbb::parallel_sort(all.begin(), all.end());
  return all;
}

// The k smallest of the `count` candidates at `all`, given in element order, in increasing order:
// radix-sorted by key, stably, so ties stay in element order.
std::vector<Candidate> sortedSmallest(Candidate* all, std::uint64_t count, std::uint64_t k,
                                      InterruptFlag interrupt) {
  const HugeBuffer scratch(count);  // the sort's
  checkInterrupt(interrupt);
  radixSortByKey(all, scratch.get(), count, interrupt);
  return {all, all + std::min(k, count)};
}

// The dense way, for k a large share of n: the candidates of key at most `boundKey`, gathered
// part by part in element order, then sorted. Fewer than k of them come back as they are, sorted.
std::vector<Candidate> smallestBySort(std::span<const double> weights, std::uint64_t offset,
                                      std::uint64_t k, std::uint64_t seed, InterruptFlag interrupt,
                                      std::uint64_t boundKey) {
  const std::uint64_t n = weights.size();
  const BlockKernel kernel = blockKernel();
  const KeyBound bound = keyBoundOf(boundKey);
  // Several parts a thread, so that a slow thread holds up little; whole blocks each.
  const auto threads = static_cast<std::uint64_t>(tbb::this_task_arena::max_concurrency());
  const std::uint64_t blocks = (n + kBlock - 1) / kBlock;
  const std::uint64_t parts = std::min(blocks, 4 * threads);
  const std::uint64_t partSize = (blocks + parts - 1) / parts * kBlock;
  if (boundKey == kNeverKey) {
    // Every positive weight is kept: each part writes at its own place in one buffer of n, and
    // the parts then close up in order. One fresh buffer less than gathering them apart.
    HugeBuffer all(n);
    std::vector<std::uint64_t> kept(parts, 0);
    tbb::parallel_for(std::uint64_t{0}, parts, [&](std::uint64_t p) {
      const std::uint64_t last = std::min(n, (p + 1) * partSize);
      for (std::uint64_t first = p * partSize; first < last; first += kBlock) {
        checkInterrupt(interrupt);
        const std::uint64_t count = std::min(kBlock, last - first);
        kept[p] += kernel(weights.data() + first, count, offset + first, seed, bound,
                          all.get() + p * partSize + kept[p]);
      }
    });
    std::uint64_t count = 0;
    for (std::uint64_t p = 0; p < parts; ++p) {
      std::memmove(all.get() + count, all.get() + p * partSize, kept[p] * sizeof(Candidate));
      count += kept[p];
    }
    return sortedSmallest(all.get(), count, k, interrupt);
  }
  // A sampled bound keeps a little more than k in all.
  const std::uint64_t expected = std::min(partSize, (k / parts) * 5 / 4 + kBlock);
  std::vector<std::vector<Candidate>> found(parts);
  tbb::parallel_for(std::uint64_t{0}, parts, [&](std::uint64_t p) {
    std::vector<Candidate>& mine = found[p];
    mine.reserve(expected);
    std::vector<Candidate> block(kBlock);
    const std::uint64_t last = std::min(n, (p + 1) * partSize);
    for (std::uint64_t first = p * partSize; first < last; first += kBlock) {
      checkInterrupt(interrupt);
      const std::uint64_t count = std::min(kBlock, last - first);
      const std::uint64_t kept =
          kernel(weights.data() + first, count, offset + first, seed, bound, block.data());
      mine.insert(mine.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(kept));
    }
  });
  std::vector<std::uint64_t> starts(parts + 1, 0);
  for (std::uint64_t p = 0; p < parts; ++p) {
    starts[p + 1] = starts[p] + found[p].size();
  }
  const std::uint64_t count = starts[parts];
  if (count < k) {
    return {};  // the bound kept too few: the caller starts again without one
  }
  const HugeBuffer all(count);  // filled below
  tbb::parallel_for(std::uint64_t{0}, parts, [&](std::uint64_t p) {
    std::copy(found[p].begin(), found[p].end(), all.get() + starts[p]);
    std::vector<Candidate>().swap(found[p]);
  });
  return sortedSmallest(all.get(), count, k, interrupt);
}

}  // namespace

std::vector<Candidate> smallest(std::span<const double> weights, std::uint64_t offset,
                                std::uint64_t k, std::uint64_t seed, InterruptFlag interrupt,
                                std::optional<std::uint64_t> startBound) {
  if (k == 0 || weights.empty()) {
    return {};
  }
  const std::uint64_t bound = startBound ? *startBound : sampledBound(weights, offset, k, seed);
  const auto threads = static_cast<std::uint64_t>(tbb::this_task_arena::max_concurrency());
  // Pools would hold up to 2k candidates per thread; past n / 2 in all, one array of the keys
  // costs less memory and one sort less time than pruning.
  const auto select = 2 * k * threads >= weights.size() ? smallestBySort : smallestByPools;
  std::vector<Candidate> found = select(weights, offset, k, seed, interrupt, bound);
  if (found.size() < k && bound != kNeverKey) {
    // Fewer than k keys below the bound: the k smallest are not all known. Start again without.
    found = select(weights, offset, k, seed, interrupt, kNeverKey);
  }
  return found;
}

void drawRow(std::span<const double> weights, std::uint64_t seed, std::span<std::int64_t> out,
             InterruptFlag interrupt, std::optional<std::uint64_t> startBound) {
  const std::uint64_t k = out.size();
  const std::vector<Candidate> row = smallest(weights, 0, k, seed, interrupt, startBound);
  if (row.size() < k) {
    refuse(kinds::ErrorKind::PosWeights);
  }
  tbb::parallel_for(Range(0, k, kBlock), [&](const Range& range) {
    for (std::uint64_t j = range.begin(); j != range.end(); ++j) {
      out[j] = static_cast<std::int64_t>(row[j].index);
    }
  });
}

}  // namespace lotpick::keys
