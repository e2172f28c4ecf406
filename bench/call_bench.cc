// The whole call as the host makes it: the built plug-in loaded with dlopen, (w, k) with the
// default stream, the weights already in a host array. Validation, output creation, build, draws
// and the reclaim of scratch are all inside the timed call.
#include "bench/bench_grid.h"
#include "bench/bench_timing.h"

#include <benchmark/benchmark.h>
#include <zelhost/arrays.h>
#include <zelhost/call.h>
#include <zelhost/module_loader.h>

#include <cstdint>
#include <exception>
#include <vector>

namespace lotpick::bench {
namespace {

// Loaded on first use and kept for the process, as the host keeps a module once loaded.
const zel::host::LoadedModule& plugin() {
  static const zel::host::LoadedModule loaded(LOTPICK_PLUGIN_PATH);
  return loaded;
}

void BM_ModuleCall(benchmark::State& state) {
  const Cell cell = cellOf(state);
  const zel::host::ArrayPtr w = zel::host::makeDoubleColumn(benchWeights(cell.n, cell.skew));
  const zel::host::ArrayPtr kArray = zel::host::makeDoubleScalar(cell.k);
  const vxArray* const inputs[] = {w.get(), kArray.get()};
  zel::host::EntryPoint entry = nullptr;
  try {
    entry = plugin().entry();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  double seconds = 0.0;
  double scratchBytes = 0.0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): one per iteration
    zel::host::CallOutcome outcome;
    const double once = secondsOf([&] { outcome = zel::host::callModule(entry, 1, inputs); });
    if (outcome.error || !outcome.output) {
      state.SkipWithError("the call raised an error or gave no output");
      return;
    }
    state.SetIterationTime(once);
    seconds += once;
    scratchBytes = static_cast<double>(outcome.stats.scratchBytes);
  }
  const auto calls = static_cast<double>(state.iterations());
  state.counters["ns_per_draw"] = seconds * 1e9 / (calls * cell.k);
  state.counters["scratch_MiB"] = scratchBytes / (1 << 20);
}

BENCHMARK(BM_ModuleCall)->Apply(sizeAndSampleGrid)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lotpick::bench
