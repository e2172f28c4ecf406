#include "failure_of.h"
#include "group_buckets.h"
#include "group_finish.h"
#include "group_report_of.h"
#include "group_threads.h"
#include "request_rules.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <stdexcept>
#include <string>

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

// A report's arrays are of one length, the groups', and its ends run up to its candidates.
void checkShape(const GroupReports& report) {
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
    previous = end;
  }
}

void takeFirst(std::uint64_t& into, double& value, std::uint64_t position, double itsValue) {
  if (position < into) {
    into = position;
    value = itsValue;
  }
}

}  // namespace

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

GroupReports combineGroupReports(std::span<const GroupReports> parts,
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
  // Step 1: the facts summed, and each whole group's count of candidates.
  std::vector<std::uint64_t> starts(groups + 1, 0);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const GroupReports& part = parts[i];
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
      starts[G + 1] += part.ends[g] - (g == 0 ? 0 : part.ends[g - 1]);
    }
  }
  for (std::uint64_t G = 0; G < groups; ++G) {
    starts[G + 1] += starts[G];
  }
  // Step 2: every part's candidates into its whole group's bucket.
  std::vector<keys::Candidate> slots(starts[groups]);
  std::vector<std::uint64_t> next(starts.begin(), starts.end() - 1);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const GroupReports& part = parts[i];
    for (std::uint64_t g = 0; g < part.rows.size(); ++g) {
      const std::uint64_t from = g == 0 ? 0 : part.ends[g - 1];
      const auto G = static_cast<std::uint64_t>(mapping[i][g]);
      std::copy(part.candidates.begin() + static_cast<std::ptrdiff_t>(from),
                part.candidates.begin() + static_cast<std::ptrdiff_t>(part.ends[g]),
                slots.begin() + static_cast<std::ptrdiff_t>(next[G]));
      next[G] += part.ends[g] - from;
    }
  }
  // Step 3: each group's smallest, in parallel over the groups.
  std::vector<std::uint64_t> kept(groups, 0);
  onThreads(keysThreads(threads), [&] {
    tbb::parallel_for(
        Range(0, groups, groupsPerTask(slots.size(), groups)), [&](const Range& range) {
          for (std::uint64_t G = range.begin(); G < range.end(); ++G) {
            if (all.firstNegative[G] != kNoPosition || all.firstNaN[G] != kNoPosition) {
              continue;
            }
            keys::Candidate* const first = slots.data() + starts[G];
            keys::Candidate* const last = slots.data() + starts[G + 1];
            kept[G] = std::min(all.keep, static_cast<std::uint64_t>(last - first));
            keepSmallest(first, last, kept[G]);
          }
        });
    gatherKept(slots.data(), starts, kept, all);
  });
  return all;
}

GroupResult finishGroups(const GroupReports& all, std::uint64_t rows, const GroupRequest& rules,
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
