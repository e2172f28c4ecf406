/*
 * Sizes two buffers once, then draws, times and writes row after row until the repeats are done or
 * a write has failed; an exception leaves as a returned pointer, not as a throw.
 */
#include "cli/keys_calls.h"
#include "module/errors/error_of_kind.h"

#include <lotpick/keys.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace lotpick::cli {

std::exception_ptr runKeysCalls(const Options& options, std::span<const double> weights,
                                RowWriter& rows, CallTimes& times) {
  try {
    const std::uint64_t k = keys::sampleSizeOf(options.count, weights.size());
    std::vector<std::int64_t> row(k);
    std::vector<double> numbers(k);
    for (std::uint32_t call = 0; call < options.repeat && !rows.failed(); ++call) {
      const auto start = std::chrono::steady_clock::now();
      keys::sampleByKeys(weights, options.seed, options.threads, row);
      // Taken before the conversion and the write, so that the time covers the draw alone.
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      if (options.time) {
        times.add(elapsed.count());
      }
      for (std::size_t j = 0; j < k; ++j) {
        numbers[j] = static_cast<double>(row[j] + 1);
      }
      rows.write(numbers);
    }
  } catch (const keys::Refusal& refusal) {
    // A refusal is translated by its kind, whereas other exceptions keep their own type.
    return moduleErrorOf(refusal.kind());
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace lotpick::cli
