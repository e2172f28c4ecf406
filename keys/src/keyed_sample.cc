#include <lotpick/keys.h>

#include "element_key.h"
#include "interrupt_check.h"
#include "keys_errors.h"
#include "radix_sort.h"
#include "thread_count.h"
#include "weight_check.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>

namespace lotpick::keys {
namespace {

using Range = tbb::blocked_range<std::uint64_t>;

// Elements whose keys a task computes into its buffer at a time: 64 KiB of candidates.
constexpr std::uint64_t kBlock = 4096;

// One thread's share of the k smallest so far: every candidate below `bound` that it has seen,
// pruned back to its k smallest once a block leaves it 2k or more (so it never holds 2k + kBlock).
// Afterwards `bound` is the k-th smallest kept, and no candidate at or above it can be among the k
// smallest of all.
struct Pool {
  std::vector<Candidate> kept;
  std::vector<Candidate> block;
  Candidate bound{kNeverKey, ~std::uint64_t{0}};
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
}

// Sorts the candidates on the arena's threads.
void sortCandidates(Candidate* first, Candidate* last) { tbb::parallel_sort(first, last); }

// The sparse way, for k small against n / threads: each thread keeps at most 2k + kBlock
// candidates, so memory is O(k * threads), and a key at or above the thread's bound costs one
// comparison.
std::vector<Candidate> smallestByPools(std::span<const double> weights, std::uint64_t offset,
                                       std::uint64_t k, std::uint64_t seed,
                                       InterruptFlag interrupt) {
  tbb::enumerable_thread_specific<Pool> pools([] {
    Pool pool;
    pool.block.resize(kBlock);
    return pool;
  });
  tbb::parallel_for(Range(0, weights.size(), kBlock), [&](const Range& range) {
    Pool& pool = pools.local();
    for (std::uint64_t first = range.begin(); first < range.end(); first += kBlock) {
      checkInterrupt(interrupt);
      const std::uint64_t count = std::min(kBlock, range.end() - first);
      blockKeys(weights.data() + first, count, offset + first, seed, pool.block.data());
      for (std::uint64_t j = 0; j < count; ++j) {
        const Candidate& c = pool.block[j];
        if (c.key != kNeverKey && c < pool.bound) {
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
  sortCandidates(all.data(), all.data() + all.size());
  return all;
}

// A key below which at least k of the n keys most likely lie, and not many more than k: the key
// at k/n of the way up a sample of keys taken at fixed places, raised by four standard errors of
// the sample's quantile. kNeverKey (keep them all) where k is most of n or the sample too small.
std::uint64_t likelyBound(const Candidate* all, std::uint64_t n, std::uint64_t k) {
  constexpr std::uint64_t kSample = std::uint64_t{1} << 14;
  if (n < 16 * kSample || 4 * k >= 3 * n) {
    return kNeverKey;
  }
  std::vector<std::uint64_t> sample(kSample);
  for (std::uint64_t j = 0; j < kSample; ++j) {
    sample[j] = all[j * (n / kSample)].key;
  }
  std::sort(sample.begin(), sample.end());
  const double share = static_cast<double>(k) / static_cast<double>(n);
  const double rank =
      share * kSample + 4 * std::sqrt(static_cast<double>(kSample) * share * (1 - share)) + 16;
  return rank < kSample ? sample[static_cast<std::size_t>(rank)] : kNeverKey;
}

// Copies the candidates of key <= bound, in their order, into `out` (room for n); returns how
// many. Two passes on the arena's threads: count per part, then copy.
std::uint64_t keepAtMost(const Candidate* all, std::uint64_t n, std::uint64_t bound,
                         Candidate* out) {
  const auto parts = static_cast<std::uint64_t>(tbb::this_task_arena::max_concurrency());
  const std::uint64_t partSize = (n + parts - 1) / parts;
  std::vector<std::uint64_t> counts(parts + 1, 0);
  tbb::parallel_for(std::uint64_t{0}, parts, [&](std::uint64_t p) {
    const std::uint64_t last = std::min(n, (p + 1) * partSize);
    std::uint64_t count = 0;
    for (std::uint64_t i = p * partSize; i < last; ++i) {
      count += all[i].key <= bound ? 1 : 0;
    }
    counts[p + 1] = count;
  });
  for (std::uint64_t p = 0; p < parts; ++p) {
    counts[p + 1] += counts[p];
  }
  tbb::parallel_for(std::uint64_t{0}, parts, [&](std::uint64_t p) {
    const std::uint64_t last = std::min(n, (p + 1) * partSize);
    Candidate* to = out + counts[p];
    for (std::uint64_t i = p * partSize; i < last; ++i) {
      if (all[i].key <= bound) {
        *to++ = all[i];
      }
    }
  });
  return counts[parts];
}

// The dense way, for k a large share of n: every key at once, in element order (16 bytes per
// element); those below a likely bound for the k-th kept in element order, radix-sorted by key
// (stably, so ties stay in element order). All n are sorted when the bound keeps fewer than k.
std::vector<Candidate> smallestBySort(std::span<const double> weights, std::uint64_t offset,
                                      std::uint64_t k, std::uint64_t seed,
                                      InterruptFlag interrupt) {
  const std::uint64_t n = weights.size();
  const std::unique_ptr<Candidate[]> all(new Candidate[n]);  // filled below
  tbb::parallel_for(Range(0, n, kBlock), [&](const Range& range) {
    checkInterrupt(interrupt);
    blockKeys(weights.data() + range.begin(), range.size(), offset + range.begin(), seed,
              all.get() + range.begin());
  });
  const std::uint64_t bound = likelyBound(all.get(), n, k);
  std::unique_ptr<Candidate[]> kept;
  std::uint64_t count = n;
  if (bound != kNeverKey) {
    kept = std::make_unique_for_overwrite<Candidate[]>(n);
    count = keepAtMost(all.get(), n, bound, kept.get());
    if (count < k) {  // an unlucky sample: sort them all
      kept.reset();
      count = n;
    }
  }
  Candidate* sorted = kept ? kept.get() : all.get();
  const std::unique_ptr<Candidate[]> scratch(new Candidate[count]);  // the sort's
  checkInterrupt(interrupt);
  radixSortByKey(sorted, scratch.get(), count, interrupt);
  // Zero weights' keys sort last; k is at most the count of the others here.
  const auto taken = static_cast<std::uint64_t>(
      std::lower_bound(sorted, sorted + std::min(k, count), Candidate{kNeverKey, 0}) - sorted);
  return {sorted, sorted + taken};
}

// The min(k, positive weights) smallest candidates of the weights, in increasing order, on the
// calling arena. Weights are checked already: none negative or NaN.
std::vector<Candidate> smallest(std::span<const double> weights, std::uint64_t offset,
                                std::uint64_t k, std::uint64_t seed, InterruptFlag interrupt) {
  if (k == 0 || weights.empty()) {
    return {};
  }
  const auto threads = static_cast<std::uint64_t>(tbb::this_task_arena::max_concurrency());
  // Pools would hold up to 2k candidates per thread; past n / 2 in all, one array of every key
  // costs less memory and one sort less time than pruning.
  if (2 * k * threads >= weights.size()) {
    return smallestBySort(weights, offset, k, seed, interrupt);
  }
  return smallestByPools(weights, offset, k, seed, interrupt);
}

// Elements per thread below which more threads would cost more in waking them than they save: a
// block each.
constexpr std::uint64_t kElementsPerThread = kBlock;

// Runs `body` on an arena of `threads` threads (0: the default), fewer for few elements. The
// thread count changes no result, only the time.
template <class Body>
auto inArena(unsigned threads, std::uint64_t elements, Body&& body) {
  const std::uint64_t wanted = threads == 0 ? defaultThreadCount() : threads;
  const std::uint64_t useful = std::max<std::uint64_t>(1, elements / kElementsPerThread);
  const std::uint64_t count = std::min(wanted, useful);
  if (count == 1) {
    // Small calls are the common case: one arena of the calling thread alone, made once, rather
    // than one made and torn down per call.
    static thread_local tbb::task_arena alone(1);
    return alone.execute(body);
  }
  tbb::task_arena arena(static_cast<int>(count));
  return arena.execute(body);
}

std::vector<Candidate> smallestCandidates(std::span<const Candidate> candidates, std::uint64_t k) {
  std::vector<Candidate> all(candidates.begin(), candidates.end());
  keepSmallest(all, k);
  sortCandidates(all.data(), all.data() + all.size());
  return all;
}

}  // namespace

std::uint64_t sampleSizeOf(double k, std::uint64_t n) {
  // As the module tests it: k < 0 is false for NaN, and k != floor(k) is true for it.
  if (k < 0.0 || k != std::floor(k)) {
    refuse(tarvo::lotpick::InputKType{});
  }
  if (k > static_cast<double>(n)) {
    refuse(tarvo::lotpick::KTooLarge{});
  }
  return static_cast<std::uint64_t>(k);
}

void sampleByKeys(std::span<const double> weights, std::uint64_t seed, unsigned threads,
                  std::span<std::int64_t> out, InterruptFlag interrupt) {
  const std::uint64_t k = out.size();
  if (k > weights.size()) {
    refuse(tarvo::lotpick::KTooLarge{});
  }
  inArena(threads, weights.size(), [&] {
    refuseWeights(countWeights(weights), k);
    const std::vector<Candidate> row = smallest(weights, 0, k, seed, interrupt);
    assert(row.size() == k);
    tbb::parallel_for(Range(0, k, kBlock), [&](const Range& range) {
      for (std::uint64_t j = range.begin(); j != range.end(); ++j) {
        out[j] = static_cast<std::int64_t>(row[j].index);
      }
    });
    return true;
  });
}

std::vector<std::int64_t> sampleByKeys(std::span<const double> weights, std::uint64_t k,
                                       std::uint64_t seed, unsigned threads,
                                       InterruptFlag interrupt) {
  if (k > weights.size()) {
    refuse(tarvo::lotpick::KTooLarge{});
  }
  std::vector<std::int64_t> row(k);
  sampleByKeys(weights, seed, threads, row, interrupt);
  return row;
}

std::vector<Candidate> smallestKeys(std::span<const double> chunk, std::uint64_t offset,
                                    std::uint64_t k, std::uint64_t seed, unsigned threads,
                                    InterruptFlag interrupt) {
  return inArena(threads, chunk.size(), [&] {
    refuseBadWeights(countWeights(chunk));
    return smallest(chunk, offset, k, seed, interrupt);
  });
}

std::vector<Candidate> smallestOf(std::span<const Candidate> candidates, std::uint64_t k,
                                  unsigned threads) {
  return inArena(threads, candidates.size(), [&] { return smallestCandidates(candidates, k); });
}

std::vector<std::int64_t> mergeSmallest(std::span<const Candidate> candidates, std::uint64_t k,
                                        unsigned threads) {
  if (candidates.size() < k) {
    refuse(tarvo::lotpick::PosWeights{});
  }
  const std::vector<Candidate> row = smallestOf(candidates, k, threads);
  std::vector<std::int64_t> indices(row.size());
  std::transform(row.begin(), row.end(), indices.begin(),
                 [](const Candidate& c) { return static_cast<std::int64_t>(c.index); });
  return indices;
}

}  // namespace lotpick::keys
