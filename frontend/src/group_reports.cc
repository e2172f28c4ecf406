#include "failure_of.h"
#include "group_buckets.h"
#include "group_finish.h"
#include "group_report_of.h"
#include "group_threads.h"
#include "request_rules.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <string>
#include <vector>

namespace lotpick::frontend {
namespace {

using Range = tbb::blocked_range<std::uint64_t>;

// The candidates a group keeps across partitions: its k smallest, or every one for a fraction,
// whose count its rows give only once every partition's are summed. None for a size the finish
// refuses.
std::uint64_t keepOf(const GroupSize& size) {
  SizeRule rule;
  if (checkSize(size, rule)) {
    return 0;
  }
  return rule.fraction ? kEveryRow : rule.k;
}

// A part's candidates of one group: `count` from `first`, in increasing order.
struct Piece {
  const keys::Candidate* first = nullptr;
  std::uint64_t count = 0;
};

// A report's arrays are of one length, the groups', its ends run up to its candidates, and each
// group's candidates are in increasing order.
void checkShape(const GroupReportsView& report) {
  const std::uint64_t groups = report.rows.size();
  const bool sized = report.positives.size() == groups && report.firstNegative.size() == groups &&
                     report.firstNegativeValue.size() == groups &&
                     report.firstNaN.size() == groups && report.ends.size() == groups;
  if (!sized) {
    throw std::invalid_argument("a groups' report holds arrays of different lengths");
  }
  std::uint64_t previous = 0;
  for (const std::uint64_t end : report.ends) {
    if (end < previous || end > report.candidates.size()) {
      throw std::invalid_argument("a groups' report's candidate ends are out of order");
    }
    // The merges and the finish take a group's first candidates as its smallest; a merge of the
    // pieces relies on their order too.
    for (std::uint64_t j = previous + 1; j < end; ++j) {
      if (!(report.candidates[j - 1] < report.candidates[j])) {
        throw std::invalid_argument("a groups' report's candidates of a group are out of order");
      }
    }
    previous = end;
  }
}

// Up to this many pieces of a group are merged by their heads: `take` steps of a scan over the
// pieces, cheaper than a selection among all their candidates while the pieces are few, as they
// are where a front end merges a few partitions' reports at a time.
constexpr std::ptrdiff_t kMergedPieces = 32;

// Writes the `take` smallest candidates of the pieces [first, last) to `out`, in increasing
// order; the pieces together hold at least `take`. Each piece is in increasing order (checkShape
// holds it), so a few are merged from their heads, which advance; more are gathered into
// `gathered` and selected there. Costs take * pieces comparisons, or O(m + take log take) for m
// candidates.
void mergeSmallest(Piece* first, Piece* last, std::uint64_t take, keys::Candidate* out,
                   std::vector<keys::Candidate>& gathered) {
  if (last - first <= kMergedPieces) {
    for (std::uint64_t j = 0; j < take; ++j) {
      Piece* least = first;
      for (Piece* piece = first + 1; piece != last; ++piece) {
        if (piece->count != 0 && (least->count == 0 || *piece->first < *least->first)) {
          least = piece;
        }
      }
      assert(least->count != 0);
      out[j] = *least->first;
      ++least->first;
      --least->count;
    }
    return;
  }
  gathered.clear();
  for (const Piece* piece = first; piece != last; ++piece) {
    gathered.insert(gathered.end(), piece->first, piece->first + piece->count);
  }
  keepSmallest(gathered.data(), gathered.data() + gathered.size(), take);
  std::copy_n(gathered.begin(), take, out);
}

void takeFirst(std::uint64_t& into, double& value, std::uint64_t position, double itsValue) {
  if (position < into) {
    into = position;
    value = itsValue;
  }
}

}  // namespace

GroupReportsView GroupReports::view() const {
  return {rows, positives, firstNegative, firstNegativeValue, firstNaN, ends, candidates, keep};
}

GroupReports reportGroups(std::span<const double> weights, std::span<const std::int64_t> group,
                          std::uint64_t groups, std::uint64_t offset, const GroupSize& size,
                          std::uint64_t seed, const InterruptFlag* interrupt) {
  GroupReports report;
  // A partition is one task of many: it runs on the calling thread.
  onThreads(1, [&] {
    Buckets buckets = bucketRows(weights, group, groups, offset, seed, interrupt);
    report = reportOfBuckets(buckets, weights, offset, Keeping{keepOf(size), nullptr}, interrupt);
  });
  return report;
}

GroupReports combineGroupReports(std::span<const GroupReportsView> parts,
                                 std::span<const std::span<const std::int64_t>> mapping,
                                 std::uint64_t groups, std::optional<std::int64_t> threads) {
  if (mapping.size() != parts.size()) {
    throw std::invalid_argument("there must be one mapping for each part");
  }
  GroupReports all;
  all.keep = parts.empty() ? 0 : parts[0].keep;
  all.rows.assign(groups, 0);
  all.positives.assign(groups, 0);
  all.firstNegative.assign(groups, kNoPosition);
  all.firstNegativeValue.assign(groups, 0.0);
  all.firstNaN.assign(groups, kNoPosition);
  // Step 1: the facts summed, and each whole group's count of candidates and of pieces (a part's
  // candidates of the group).
  std::vector<std::uint64_t> offered(groups, 0);
  std::vector<std::uint64_t> pieceStarts(groups + 1, 0);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const GroupReportsView& part = parts[i];
    checkShape(part);
    if (mapping[i].size() != part.rows.size()) {
      throw std::invalid_argument("part " + std::to_string(i) + " has " +
                                  std::to_string(part.rows.size()) + " groups but its mapping " +
                                  std::to_string(mapping[i].size()));
    }
    if (part.keep != all.keep) {
      throw std::invalid_argument("the parts were reported for different sizes");
    }
    for (std::uint64_t g = 0; g < part.rows.size(); ++g) {
      const std::int64_t whole = mapping[i][g];
      if (whole < 0 || static_cast<std::uint64_t>(whole) >= groups) {
        throw std::invalid_argument("part " + std::to_string(i) + "'s group " + std::to_string(g) +
                                    " maps to " + std::to_string(whole) + ", not below the " +
                                    std::to_string(groups) + " groups");
      }
      const auto G = static_cast<std::uint64_t>(whole);
      all.rows[G] += part.rows[g];
      all.positives[G] += part.positives[g];
      takeFirst(all.firstNegative[G], all.firstNegativeValue[G], part.firstNegative[g],
                part.firstNegativeValue[g]);
      double unused = 0.0;
      takeFirst(all.firstNaN[G], unused, part.firstNaN[g], 0.0);
      offered[G] += part.ends[g] - (g == 0 ? 0 : part.ends[g - 1]);
      ++pieceStarts[G + 1];
    }
  }
  // Step 2: each group's kept count, which places its candidates in the result, and its pieces
  // listed by a counting sort over the parts' groups.
  std::vector<std::uint64_t> kept(groups, 0);
  std::uint64_t offeredTotal = 0;
  for (std::uint64_t G = 0; G < groups; ++G) {
    offeredTotal += offered[G];
    pieceStarts[G + 1] += pieceStarts[G];
    // A group with a refused weight needs no keys: the finish refuses it.
    if (all.firstNegative[G] == kNoPosition && all.firstNaN[G] == kNoPosition) {
      kept[G] = std::min(all.keep, offered[G]);
    }
  }
  std::vector<Piece> pieces(pieceStarts[groups]);
  std::vector<std::uint64_t> next(pieceStarts.begin(), pieceStarts.end() - 1);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const GroupReportsView& part = parts[i];
    for (std::uint64_t g = 0; g < part.rows.size(); ++g) {
      const auto G = static_cast<std::uint64_t>(mapping[i][g]);
      const std::uint64_t from = g == 0 ? 0 : part.ends[g - 1];
      pieces[next[G]++] = {part.candidates.data() + from, part.ends[g] - from};
    }
  }
  placeKept(kept, all);
  // Step 3: each group's smallest, merged from its pieces straight into its place in the result;
  // in parallel over the groups.
  onThreads(keysThreads(threads), [&] {
    tbb::parallel_for(
        Range(0, groups, groupsPerTask(offeredTotal, groups)), [&](const Range& range) {
          std::vector<keys::Candidate> gathered;
          for (std::uint64_t G = range.begin(); G < range.end(); ++G) {
            if (kept[G] != 0) {
              mergeSmallest(pieces.data() + pieceStarts[G], pieces.data() + pieceStarts[G + 1],
                            kept[G], all.candidates.data() + (all.ends[G] - kept[G]), gathered);
            }
          }
        });
  });
  return all;
}

GroupResult finishGroups(const GroupReportsView& all, std::uint64_t rows, const GroupRequest& rules,
                         const InterruptFlag* interrupt) {
  GroupResult result;
  SizeRule rule;
  if (std::optional<Failure> refused = checkGroupRequest(rules, rule)) {
    result.failure = std::move(refused);
    return result;
  }
  if (interrupt != nullptr && interrupt->load(std::memory_order_relaxed)) {
    result.failure = interruptedFailure();
    return result;
  }
  try {
    checkShape(all);
  } catch (const std::invalid_argument& wrong) {
    result.failure = hostFailure(wrong.what());
    return result;
  }
  return finishWith(all, rows, rule, rules);
}

}  // namespace lotpick::frontend
