/*
 * Reduces each group's bucket to its facts and its smallest candidates. reportOfBuckets scans a
 * bucket, settles how many candidates to keep and selects them in place, at the bucket's front.
 * gatherKept then packs those fronts into one array. It has to follow as a second loop, because a
 * group's place there depends on the kept counts of all the groups before it. Each task writes
 * only the entries of its own groups, so the loops need no locks.
 */
#include "group_report_of.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cassert>

namespace lotpick::frontend {
namespace {

using Range = tbb::blocked_range<std::uint64_t>;

// A null pointer means there is no flag to read. Thrown inside a parallel loop, the exception
// cancels the loop's remaining tasks and reaches the caller of parallel_for.
void checkInterrupt(const InterruptFlag* interrupt) {
  if (interrupt != nullptr && interrupt->load(std::memory_order_relaxed)) {
    throw keys::Interrupted();
  }
}

}  // namespace

std::uint64_t groupsPerTask(std::uint64_t rows, std::uint64_t groups) {
  constexpr std::uint64_t kRowsPerTask = std::uint64_t{1} << 14;
  // For 2^20 rows in 1000 groups: 2^20 / 2^14 = 64 tasks' worth, so 1000 / 64 = 15 groups a task.
  // The inner maximum keeps the divisor above zero when there are fewer than 2^14 rows.
  return std::max<std::uint64_t>(1, groups / std::max<std::uint64_t>(1, rows / kRowsPerTask));
}

void keepSmallest(keys::Candidate* first, keys::Candidate* last, std::uint64_t take) {
  const auto m = static_cast<std::uint64_t>(last - first);
  if (take == 0) {
    return;
  }
  if (take >= m) {
    std::sort(first, last);
    return;
  }
  // nth_element moves the `take` smallest to the front in no particular order, so only they are
  // left to sort.
  std::nth_element(first, first + take, last);
  std::sort(first, first + take);
}

void placeKept(std::span<const std::uint64_t> kept, GroupReports& report) {
  report.ends.resize(kept.size());
  std::uint64_t total = 0;
  for (std::uint64_t g = 0; g < kept.size(); ++g) {
    // Ends are running totals: kept {2, 0, 3} gives ends {2, 2, 5}, where a group that keeps
    // nothing repeats the end before it.
    total += kept[g];
    report.ends[g] = total;
  }
  report.candidates.resize(total);
}

void gatherKept(const keys::Candidate* slots, std::span<const std::uint64_t> starts,
                std::span<const std::uint64_t> kept, GroupReports& report) {
  const std::uint64_t groups = kept.size();
  placeKept(kept, report);
  const std::uint64_t total = report.candidates.size();
  tbb::parallel_for(Range(0, groups, groupsPerTask(total, groups)), [&](const Range& range) {
    for (std::uint64_t g = range.begin(); g < range.end(); ++g) {
      const std::uint64_t to = g == 0 ? 0 : report.ends[g - 1];
      std::copy_n(slots + starts[g], kept[g],
                  report.candidates.begin() + static_cast<std::ptrdiff_t>(to));
    }
  });
}

GroupReports reportOfBuckets(Buckets& buckets, std::span<const double> weights,
                             std::uint64_t offset, const Keeping& keeping,
                             const InterruptFlag* interrupt) {
  const std::uint64_t groups = buckets.starts.size() - 1;
  GroupReports report;
  report.keep = keeping.keep;
  report.rows.resize(groups);
  report.positives.resize(groups);
  report.firstNegative.assign(groups, kNoPosition);
  report.firstNegativeValue.assign(groups, 0.0);
  report.firstNaN.assign(groups, kNoPosition);
  // Stays 0 for a group that the loop skips, so nothing of it is gathered.
  std::vector<std::uint64_t> kept(groups, 0);
  keys::Candidate* const slots = buckets.slots.get();
  tbb::parallel_for(
      Range(0, groups, groupsPerTask(buckets.starts.back(), groups)), [&](const Range& range) {
        checkInterrupt(interrupt);
        for (std::uint64_t g = range.begin(); g < range.end(); ++g) {
          keys::Candidate* const first = slots + buckets.starts[g];
          keys::Candidate* const last = slots + buckets.starts[g + 1];
          // The facts, in position order: the first negative and NaN rows are the first met.
          std::uint64_t positives = 0;
          for (const keys::Candidate* c = first; c != last; ++c) {
            // kNaNKey is the lowest of the three marker keys, so this one comparison finds the
            // positive rows. A zero weight matches no branch: it counts among the rows only.
            if (c->key < kNaNKey) {
              ++positives;
            } else if (c->key == kNegativeKey && report.firstNegative[g] == kNoPosition) {
              report.firstNegative[g] = c->index;
            } else if (c->key == kNaNKey && report.firstNaN[g] == kNoPosition) {
              report.firstNaN[g] = c->index;
            }
          }
          report.rows[g] = static_cast<std::uint64_t>(last - first);
          report.positives[g] = positives;
          // Positions include the offset and `weights` does not: with offset 1000, position 1003
          // is weights[3].
          if (report.firstNegative[g] != kNoPosition) {
            // Read again: a caller's buffer that changed meanwhile shows its value now.
            report.firstNegativeValue[g] = weights[report.firstNegative[g] - offset];
          }
          // A group with a refused weight needs no keys: the finish refuses it.
          if (report.firstNegative[g] != kNoPosition || report.firstNaN[g] != kNoPosition) {
            continue;
          }
          const std::uint64_t keep =
              keeping.sizing != nullptr ? sizeOf(*keeping.sizing, report.rows[g]) : keeping.keep;
          // Capped so that no marker key is kept: a group asked for 5 with 3 positive rows keeps
          // 3.
          kept[g] = std::min(keep, positives);
          // The positive rows' keys lie below the others', so the smallest are theirs.
          keepSmallest(first, last, kept[g]);
        }
      });
  gatherKept(slots, buckets.starts, kept, report);
  return report;
}

}  // namespace lotpick::frontend
