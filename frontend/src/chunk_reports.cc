#include "failure_detail.h"
#include "failure_of.h"
#include "request_rules.h"
#include "row_check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace lotpick::frontend {
namespace {

// k as the chunks' count of candidates to keep: none when k is no valid count, which the finish
// refuses; +inf keeps them all, as it asks for more than any chunk holds.
std::uint64_t candidatesToKeep(double k) {
  if (!(k >= 0.0) || k != std::floor(k)) {
    return 0;
  }
  if (k >= 0x1p64) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(k);
}

}  // namespace

ChunkReport reportChunk(std::span<const double> chunk, std::uint64_t offset, double k,
                        std::uint64_t seed, std::optional<std::int64_t> threads,
                        const InterruptFlag* interrupt) {
  const WeightFacts facts = factsOf(chunk);
  ChunkReport report;
  report.elements = chunk.size();
  if (facts.firstNegative) {
    report.firstNegative = offset + *facts.firstNegative;
    report.firstNegativeValue = facts.firstNegativeValue;
  }
  report.hasNaN = std::any_of(chunk.begin(), chunk.end(), [](double w) { return std::isnan(w); });
  report.positives = facts.positives;
  // A chunk with a weight the call refuses needs no keys: the finish refuses the whole.
  const std::uint64_t keep = candidatesToKeep(k);
  if (!report.firstNegative && !report.hasNaN && keep > 0) {
    report.candidates =
        keys::smallestKeys(chunk, offset, keep, seed, keysThreads(threads), interrupt);
  }
  return report;
}

ChunkReport combineReports(std::span<const ChunkReport> reports, double k,
                           std::optional<std::int64_t> threads) {
  ChunkReport all;
  std::vector<keys::Candidate> candidates;
  for (const ChunkReport& report : reports) {
    all.elements += report.elements;
    if (report.firstNegative &&
        (!all.firstNegative || *report.firstNegative < *all.firstNegative)) {
      all.firstNegative = report.firstNegative;
      all.firstNegativeValue = report.firstNegativeValue;
    }
    all.hasNaN = all.hasNaN || report.hasNaN;
    all.positives += report.positives;
    candidates.insert(candidates.end(), report.candidates.begin(), report.candidates.end());
  }
  all.candidates = keys::smallestOf(candidates, candidatesToKeep(k), keysThreads(threads));
  return all;
}

Result finishReports(const ChunkReport& all, double k, std::optional<std::int64_t> threads,
                     Numbering numbering) {
  Result result;
  const WeightFacts facts{all.elements, all.firstNegative, all.firstNegativeValue, all.positives};
  const auto refuse = [&](kinds::ErrorKind kind) {
    result.failure = refusal(kind);
    result.failure->detail = detailOf(kind, facts, k, numbering);
    return result;
  };
  std::uint64_t count = 0;
  try {
    count = keys::sampleSizeOf(k, all.elements);
  } catch (...) {
    result.failure = failureOf(std::current_exception());
    if (result.failure->errorKind) {
      result.failure->detail = detailOf(*result.failure->errorKind, facts, k, numbering);
    }
    return result;
  }
  // The module's rules before any weight is looked at.
  if (count == 0 || all.elements == 1) {
    auto numbers = std::make_shared<std::vector<std::int64_t>>(count, 0);
    result.row = {*numbers, numbers};
    return result;
  }
  if (all.firstNegative) {
    return refuse(kinds::ErrorKind::NegativeWeight);
  }
  if (all.hasNaN) {
    return refuse(kinds::ErrorKind::BinaryTreeAlgorithmFailed);
  }
  if (all.positives < count) {
    return refuse(kinds::ErrorKind::PosWeights);
  }
  try {
    auto numbers = std::make_shared<std::vector<std::int64_t>>(
        keys::mergeSmallest(all.candidates, count, keysThreads(threads)));
    result.failure = checkRow(*numbers, count, all.elements);
    if (!result.failure) {
      result.row = {*numbers, numbers};
    }
  } catch (...) {
    result.failure = failureOf(std::current_exception());
  }
  return result;
}

}  // namespace lotpick::frontend
