// What the look-ahead of a grouped tree costs by itself. The draws' paths are given (found by a
// run of the draw loop on the same weights and variates beforehand), so no descent waits on
// memory; three loops then take the same draws on fresh trees, alternating in one process:
//
//   floor       the removal and refresh along each given path, with the records of the path of
//               the draw two ahead asked for: what a perfect prediction that cost nothing would
//               leave of a draw;
//   look-ahead  the refresh along the given paths with the look-ahead's own walks and line
//               requests for the draws ahead, fed the draws' variates: its own cost is this
//               loop's time less the floor's;
//   draw loop   drawSample itself, for scale.
//
// The given paths are read in order from memory (about 24 pointers and 24 words per draw), which
// the hardware prefetcher streams; both given-path loops pay that alike.
#include "bench/bench_timing.h"
#include "bench/bench_weights.h"
#include "bench/timed_draws.h"
#include "module/random/uniform_source.h"
#include "module/sampling/look_ahead.h"
#include "module/sampling/tree_walks.h"
#include "module/sampling/weight_tree.h"

#include <benchmark/benchmark.h>
#include <zelhost/call.h>
#include <zelhost/streams.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace lotpick::bench {
namespace {

constexpr std::uint32_t kBatch = kMaxUniformsPerFill;  // the draw loop's variates per request
constexpr std::uint32_t kMostPathSlots = 32;

enum class Loop : std::int64_t { Floor = 0, LookAhead = 1, DrawLoop = 2 };

// How many draws ahead the floor asks for a given path's records.
constexpr std::uint32_t kFloorDrawsAhead = 2;

std::vector<double> benchVariates(std::uint32_t k) {
  std::mt19937_64 random(k);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> u(k);
  for (double& x : u) {
    x = 1.0 - unit(random);
  }
  return u;
}

// The draws' given paths in the tree of one call: per draw its leaf, its depth, and its path's
// nodes and records, kMostPathSlots slots per draw.
struct GivenPaths {
  std::vector<std::uint32_t> leaves;
  std::vector<std::uint32_t> depths;
  std::vector<std::uint32_t> nodes;
  std::vector<double*> records;
};

GivenPaths givenPaths(const WeightTree& tree, const std::vector<double>& row) {
  GivenPaths paths;
  const std::size_t k = row.size();
  paths.nodes.resize(k * kMostPathSlots);
  paths.records.resize(k * kMostPathSlots);
  for (std::size_t i = 0; i < k; ++i) {
    const std::uint32_t leaf = leafOf(tree, static_cast<std::uint32_t>(row[i]));
    const std::uint32_t depth = depthOf(leaf);
    paths.leaves.push_back(leaf);
    paths.depths.push_back(depth);
    std::uint32_t node = leaf;
    for (std::uint32_t d = depth; d-- > 0;) {
      node = (node - 1) / 2;
      paths.nodes[i * kMostPathSlots + d] = node;
      paths.records[i * kMostPathSlots + d] = recordOf(tree, node);
    }
  }
  return paths;
}

// The k draws along the given paths, predicted by the look-ahead or by the given paths
// themselves, as the draw loop takes its variates: in batches of 100, the look-ahead seeing the
// rest of the current batch.
template <Loop kLoop>
void drawAlong(WeightTree& tree, GivenPaths& paths, const std::vector<double>& variates) {
  LookAhead lookAhead;
  const auto k = static_cast<std::uint32_t>(variates.size());
  for (std::uint32_t i = 0; i < k; ++i) {
    if constexpr (kLoop == Loop::LookAhead) {
      const std::uint32_t batchEnd = std::min(k, (i / kBatch + 1) * kBatch);
      lookAhead.advance(groupedStorage(tree), variates.data() + i + 1, batchEnd - i - 1,
                        *tree.root);
    } else if (i + kFloorDrawsAhead < k) {
      const std::size_t ahead = i + kFloorDrawsAhead;
      for (std::uint32_t d = 0; d < paths.depths[ahead]; ++d) {
        __builtin_prefetch(paths.records[ahead * kMostPathSlots + d]);
      }
    }
    tree.path = paths.nodes.data() + std::size_t{i} * kMostPathSlots;
    double* const* const records = paths.records.data() + std::size_t{i} * kMostPathSlots;
    if constexpr (kLoop == Loop::LookAhead) {  // as the draw loop's refresh tells the look-ahead
      const std::uint32_t leaf = paths.leaves[i];
      const std::uint32_t depth = paths.depths[i];
      lookAhead.noteRemoval(leaf, depth, records[depth - 1][(leaf - 1) & 1]);
    }
    refreshAlong(tree, paths.leaves[i], paths.depths[i], records);
  }
}

void BM_LookAheadCost(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const auto k = static_cast<std::uint32_t>(state.range(1));
  const auto loop = static_cast<Loop>(state.range(2));
  const std::vector<double>& weights = benchWeights(n, Skew::Uniform);
  const std::vector<double> variates = benchVariates(k);
  std::vector<double> row(k);
  zel::host::setDefaultStream(zel::host::makeReplayStream(variates));
  if (!timeDrawsInOneCall(weights, n, k, row)) {
    state.SkipWithError("the draws raised an error");
    return;
  }
  double seconds = 0.0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): one per iteration
    double once = 0.0;
    if (loop == Loop::DrawLoop) {
      zel::host::setDefaultStream(zel::host::makeReplayStream(variates));
      std::vector<double> out(k);
      once = timeDrawsInOneCall(weights, n, k, out).value_or(0.0);
    } else {
      const zel::host::CallOutcome outcome = zel::host::runAsCall([&] {
        WeightTree tree = buildWeightTree(weights.data(), n, k);
        GivenPaths paths = givenPaths(tree, row);
        once = secondsOf([&] {
          if (loop == Loop::LookAhead) {
            drawAlong<Loop::LookAhead>(tree, paths, variates);
          } else {
            drawAlong<Loop::Floor>(tree, paths, variates);
          }
        });
        benchmark::DoNotOptimize(*tree.root);
      });
      if (outcome.error) {
        state.SkipWithError("the call raised an error");
        return;
      }
    }
    state.SetIterationTime(once);
    seconds += once;
  }
  zel::host::reseedDefaultStream(0);
  state.counters["ns_per_draw"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * k);
}

// Loops of one cell side by side, so that each pair is measured close in time.
void lookAheadCells(benchmark::internal::Benchmark* b) {
  for (const std::int64_t n : {1'000'000, 10'000'000}) {
    for (const std::int64_t loop : {0, 1, 2}) {
      b->Args({n, 1'000'000, loop});
    }
  }
}
BENCHMARK(BM_LookAheadCost)
    ->ArgNames({"n", "k", "loop"})
    ->Apply(lookAheadCells)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lotpick::bench
