#include "failure_detail.h"
#include "failure_of.h"
#include "request_rules.h"
#include "row_check.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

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

// The report from the chunk's facts, and its keys only where they are all good: a chunk with a
// weight the call refuses needs no keys, as the finish refuses the whole.
ChunkReport reportFromFacts(std::span<const double> chunk, std::uint64_t offset, std::uint64_t keep,
                            std::uint64_t seed, unsigned threads, const InterruptFlag* interrupt) {
  const WeightFacts facts = factsOf(chunk);
  ChunkReport report;
  report.elements = chunk.size();
  if (facts.firstNegative) {
    report.firstNegative = offset + *facts.firstNegative;
    report.firstNegativeValue = facts.firstNegativeValue;
  }
  if (facts.firstNaN) {
    report.firstNaN = offset + *facts.firstNaN;
  }
  report.positives = facts.positives;
  if (!report.firstNegative && !report.firstNaN && keep > 0) {
    report.candidates = keys::smallestKeys(chunk, offset, keep, seed, threads, interrupt);
  }
  return report;
}

}  // namespace

ChunkReport reportChunk(std::span<const double> chunk, std::uint64_t offset, double k,
                        std::uint64_t seed, std::optional<std::int64_t> threads,
                        const InterruptFlag* interrupt) {
  const std::uint64_t keep = candidatesToKeep(k);
  const unsigned keysThreadCount = keysThreads(threads);
  if (keep > 0) {
    // Most chunks' weights are all good, and the pass that makes their keys counts the positive
    // ones too: only a chunk that it refuses is scanned again, for the facts of its bad weights.
    try {
      ChunkReport report;
      report.elements = chunk.size();
      report.candidates = keys::smallestKeys(chunk, offset, keep, seed, keysThreadCount, interrupt,
                                             &report.positives);
      return report;
    } catch (const keys::Refusal&) {  // NOLINT(bugprone-empty-catch): the facts tell which weight
    }
  }
  return reportFromFacts(chunk, offset, keep, seed, keysThreadCount, interrupt);
}

ChunkReport reportPositions(std::span<const double> weights,
                            std::span<const std::uint64_t> positions, double k, std::uint64_t seed,
                            const InterruptFlag* interrupt) {
  assert(weights.size() == positions.size());
  // The candidates are trimmed to the k smallest whenever twice as many (at least kTrimFloor)
  // have gathered: O(k) memory and O(m) time for a group of m rows.
  constexpr std::uint64_t kTrimFloor = 4096;
  constexpr std::size_t kInterruptStride = 4096;
  const std::uint64_t keep = candidatesToKeep(k);
  const std::uint64_t trimAt =
      keep < (std::uint64_t{1} << 40) ? 2 * std::max(keep, kTrimFloor) : ~std::uint64_t{0};
  ChunkReport report;
  report.elements = positions.size();
  std::vector<keys::Candidate> kept;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (interrupt != nullptr && i % kInterruptStride == 0 &&
        interrupt->load(std::memory_order_relaxed)) {
      throw keys::Interrupted();
    }
    const double w = weights[i];
    const std::uint64_t position = positions[i];
    if (w < 0.0) {
      if (!report.firstNegative || position < *report.firstNegative) {
        report.firstNegative = position;
        report.firstNegativeValue = w;
      }
    } else if (std::isnan(w)) {
      if (!report.firstNaN || position < *report.firstNaN) {
        report.firstNaN = position;
      }
    } else if (w > 0.0) {  // -0.0 and 0.0 are never drawn
      ++report.positives;
      if (keep > 0) {
        kept.push_back({keys::elementKey(w, position, seed), position});
        if (kept.size() >= trimAt) {
          std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(keep),
                           kept.end());
          kept.resize(keep);
        }
      }
    }
  }
  // As for a chunk: a refused weight makes the keys needless.
  if (!report.firstNegative && !report.firstNaN) {
    report.candidates = keys::smallestOf(kept, keep, 1);
  }
  return report;
}

ChunkReport combineFacts(std::span<const ChunkReport> reports) {
  ChunkReport all;
  for (const ChunkReport& report : reports) {
    all.elements += report.elements;
    if (report.firstNegative &&
        (!all.firstNegative || *report.firstNegative < *all.firstNegative)) {
      all.firstNegative = report.firstNegative;
      all.firstNegativeValue = report.firstNegativeValue;
    }
    if (report.firstNaN && (!all.firstNaN || *report.firstNaN < *all.firstNaN)) {
      all.firstNaN = report.firstNaN;
    }
    all.positives += report.positives;
  }
  return all;
}

ChunkReport combineReports(std::span<const ChunkReport> reports, double k,
                           std::optional<std::int64_t> threads) {
  ChunkReport all = combineFacts(reports);
  std::vector<keys::Candidate> candidates;
  for (const ChunkReport& report : reports) {
    candidates.insert(candidates.end(), report.candidates.begin(), report.candidates.end());
  }
  all.candidates = keys::smallestOf(candidates, candidatesToKeep(k), keysThreads(threads));
  return all;
}

std::vector<keys::Candidate> mergeRuns(std::span<const std::span<const keys::Candidate>> runs,
                                       double keep, std::optional<std::int64_t> threads) {
  return keys::mergeRunCandidates(runs, candidatesToKeep(keep), keysThreads(threads));
}

std::vector<std::int64_t> runRanks(std::span<const std::span<const keys::Candidate>> runs,
                                   std::uint64_t skip, std::uint64_t count,
                                   std::optional<std::int64_t> threads) {
  return keys::mergeRuns(runs, skip, count, keysThreads(threads));
}

std::optional<Failure> refusalOfFacts(const ChunkReport& all, double k, Numbering numbering,
                                      const Naming& elementName) {
  const WeightFacts facts{all.elements, all.firstNegative, all.firstNegativeValue, all.positives,
                          all.firstNaN};
  std::uint64_t count = 0;
  try {
    count = keys::sampleSizeOf(k, all.elements);
  } catch (...) {
    Failure failure = failureOf(std::current_exception());
    if (failure.errorKind) {
      failure.detail = detailOf(*failure.errorKind, facts, k, numbering, elementName);
    }
    return failure;
  }
  if (const auto refused = weightsRefusalOf(facts, count)) {
    return detailedRefusal(*refused, facts, k, numbering, elementName);
  }
  return std::nullopt;
}

namespace {

// The finish, with the row's numbers checked to lie below `bound`: the elements of a whole vector,
// the rows of the frame for a group. `rowOf(count)` makes the row of a valid count from the
// candidates, or raises PosWeights where they are fewer.
template <class RowOf>
Result finishWith(const ChunkReport& all, double k, Numbering numbering, std::uint64_t bound,
                  const Naming& elementName, RowOf rowOf) {
  Result result;
  result.failure = refusalOfFacts(all, k, numbering, elementName);
  if (result.failure) {
    return result;
  }
  const auto count = static_cast<std::uint64_t>(k);
  try {
    auto numbers = std::make_shared<std::vector<std::int64_t>>(rowOf(count));
    result.failure = checkAssembledRow(*numbers, count, bound);
    if (!result.failure) {
      result.row = {*numbers, numbers};
    }
  } catch (...) {
    result.failure = failureOf(std::current_exception());
  }
  return result;
}

Result finishBelow(const ChunkReport& all, double k, std::optional<std::int64_t> threads,
                   Numbering numbering, std::uint64_t bound, const Naming& elementName) {
  return finishWith(all, k, numbering, bound, elementName, [&](std::uint64_t count) {
    return keys::mergeSmallest(all.candidates, count, keysThreads(threads));
  });
}

}  // namespace

Result finishRuns(const ChunkReport& facts, std::span<const std::span<const keys::Candidate>> runs,
                  double k, std::optional<std::int64_t> threads, Numbering numbering,
                  const Naming& elementName) {
  return finishWith(facts, k, numbering, facts.elements, elementName, [&](std::uint64_t count) {
    std::vector<std::int64_t> row = keys::mergeRuns(runs, 0, count, keysThreads(threads));
    if (row.size() < count) {
      throw keys::Refusal(kinds::ErrorKind::PosWeights);
    }
    return row;
  });
}

ChunkReport reportBetween(std::span<const double> chunk, std::uint64_t offset, std::uint64_t from,
                          std::uint64_t atMost, std::uint64_t seed,
                          std::optional<std::int64_t> threads, const InterruptFlag* interrupt) {
  ChunkReport report;
  report.elements = chunk.size();
  try {
    keys::KeysBetween found =
        keys::keysBetween(chunk, offset, from, atMost, seed, keysThreads(threads), interrupt);
    report.candidates = std::move(found.candidates);
    report.below = found.below;
    report.positives = found.positives;
    return report;
  } catch (const keys::Refusal&) {  // NOLINT(bugprone-empty-catch): the facts tell which weight
  }
  // A chunk with a weight that the call refuses needs no keys: the finish refuses the whole.
  return reportFromFacts(chunk, offset, 0, seed, keysThreads(threads), interrupt);
}

Result finishReports(const ChunkReport& all, double k, std::optional<std::int64_t> threads,
                     Numbering numbering, const Naming& elementName) {
  return finishBelow(all, k, threads, numbering, all.elements, elementName);
}

Result finishGroup(const ChunkReport& group, [[maybe_unused]] std::uint64_t firstPosition,
                   std::uint64_t rows, double k, std::optional<std::int64_t> threads,
                   Numbering numbering) {
  Result result = finishBelow(group, k, threads, numbering, rows, {});
  // A group of one row draws it only as its one candidate.
  assert(result.failure || group.elements != 1 || result.row.indices.empty() ||
         result.row.indices[0] == static_cast<std::int64_t>(firstPosition));
  return result;
}

}  // namespace lotpick::frontend
