// The groups drawn in the core (sampleGroups), on one thread: the whole call, from the group
// numbers and the weights to the positions, for k = 10 per group, uniform weights on (0, 1) and
// group numbers uniform over the groups (fixed seeds), at 10^6 rows in 100 and in 10^5 groups and
// at 10^7 rows in 10^5 groups. `ns_per_row` is the call's time over the rows. Each repetition
// runs warm: its first call's pages were touched by the calls before it.
//
// - `BM_SampleGroups`: sampleGroups, SmallGroup::WholeGroup (the rows never depend on it here:
//   every group has more than 10 rows), threads:1 and, for scale, every thread (threads:0).
#include <benchmark/benchmark.h>
#include <lotpick/frontend.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace lotpick::bench {
namespace {

namespace fe = lotpick::frontend;

struct Frame {
  std::vector<double> weights;
  std::vector<std::int64_t> group;
};

const Frame& frameOf(std::uint64_t rows, std::uint64_t groups) {
  static std::map<std::pair<std::uint64_t, std::uint64_t>, Frame> made;
  Frame& frame = made[{rows, groups}];
  if (frame.weights.empty()) {
    std::mt19937_64 random(rows ^ groups);
    frame.weights.resize(rows);
    frame.group.resize(rows);
    for (std::uint64_t i = 0; i < rows; ++i) {
      frame.weights[i] = static_cast<double>((random() >> 11) | 1) * 0x1p-53;
      frame.group[i] = static_cast<std::int64_t>(random() % groups);
    }
  }
  return frame;
}

void BM_SampleGroups(benchmark::State& state) {
  const auto rows = static_cast<std::uint64_t>(state.range(0));
  const auto groups = static_cast<std::uint64_t>(state.range(1));
  const Frame& frame = frameOf(rows, groups);
  fe::GroupRequest request;
  request.weights = frame.weights;
  request.group = frame.group;
  request.groups = groups;
  request.size.k = 10;
  request.size.small = fe::SmallGroup::WholeGroup;
  request.seed = 1;
  if (state.range(2) != 0) {
    request.threads = state.range(2);
  }
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): one per iteration
    const fe::GroupResult result = fe::sampleGroups(request);
    if (result.failure) {
      state.SkipWithError(result.failure->text.c_str());
      return;
    }
    benchmark::DoNotOptimize(result.rows.indices.data());
  }
  state.counters["ns_per_row"] = benchmark::Counter(
      static_cast<double>(rows) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SampleGroups)
    ->Args({1'000'000, 100, 1})
    ->Args({1'000'000, 100, 0})
    ->Args({1'000'000, 100'000, 1})
    ->Args({10'000'000, 100'000, 1})
    ->Args({10'000'000, 100'000, 0})
    ->ArgNames({"rows", "groups", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace lotpick::bench
