#include "keys_call.h"

#include "failure_detail.h"
#include "failure_of.h"
#include "request_rules.h"
#include "row_check.h"

#include <algorithm>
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
    if (k == 0 || weights.size() == 1) {
      // Nothing to draw: the row is [0] or empty once the weights pass the draw's checks.
      const WeightFacts facts = factsOf(weights);
      if (const auto refused = weightsRefusalOf(facts, k)) {
        result.failure =
            detailedRefusal(*refused, facts, request.k, request.numbering, request.elementName);
        return result;
      }
      result.row = newRow(k);
      std::fill(result.row.indices.begin(), result.row.indices.end(), 0);
      return result;
    }
    result.row = newRow(k);
    const auto start = std::chrono::steady_clock::now();
    keys::sampleByKeys(weights, seed, keysThreads(request.threads), result.row.indices, interrupt);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.failure = checkRow(result.row.indices, k, weights.size());
  } catch (...) {
    result.failure = failureOf(std::current_exception());
    if (result.failure->errorKind) {
      result.failure->detail = detailOf(*result.failure->errorKind, factsOf(weights), request.k,
                                        request.numbering, request.elementName);
    }
  }
  if (result.failure) {
    result.row = {};
  }
  return result;
}

}  // namespace lotpick::frontend
