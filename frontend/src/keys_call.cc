#include "keys_call.h"

#include "failure_detail.h"
#include "failure_of.h"
#include "request_rules.h"
#include "row_check.h"

#include <chrono>
#include <memory>
#include <vector>

namespace lotpick::frontend {
namespace {

// The row's storage: k numbers, each -1 until the keys method writes it, so that a slot it left
// unwritten fails the row check.
Row newRow(std::uint64_t k) {
  auto numbers = std::make_shared<std::vector<std::int64_t>>(k, -1);
  return {*numbers, numbers};
}

}  // namespace

Result runKeys(const Request& request, std::uint64_t seed, const InterruptFlag* interrupt) {
  Result result;
  const std::span<const double> weights = request.weights.values;
  try {
    if (!isRealVector(request.weights)) {
      result.failure = refusal(kinds::ErrorKind::InputWType);
      return result;
    }
    const std::uint64_t k = keys::sampleSizeOf(request.k, weights.size());
    result.row = newRow(k);
    if (k == 0) {
      return result;  // the empty row: no weight read
    }
    if (weights.size() == 1) {
      result.row.indices[0] = 0;  // the only element, whatever its weight
      return result;
    }
    const auto start = std::chrono::steady_clock::now();
    keys::sampleByKeys(weights, seed, keysThreads(request.threads), result.row.indices, interrupt);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.failure = checkRow(result.row.indices, k, weights.size());
  } catch (...) {
    result.failure = failureOf(std::current_exception());
    if (result.failure->errorKind) {
      result.failure->detail =
          detailOf(*result.failure->errorKind, factsOf(weights), request.k, request.numbering);
    }
  }
  if (result.failure) {
    result.row = {};
  }
  return result;
}

}  // namespace lotpick::frontend
