/*
 * Turns the groups' reports into either one failure or the drawn rows of all groups laid end to
 * end. checkGroupRequest comes first, since it fills the size rule that finishWith applies.
 * finishWith then returns at the first failure, so the result's rows and ends are set only once
 * every group has passed.
 */
#include "group_finish.h"

#include "failure_of.h"
#include "group_failure.h"
#include "request_rules.h"
#include "row_check.h"

#include <memory>
#include <vector>

namespace lotpick::frontend {

std::optional<Failure> checkGroupRequest(const GroupRequest& request, SizeRule& rule) {
  // An absent thread count passes. misuseFailure takes a Request, so one is built that carries
  // just the thread count.
  if (request.threads && *request.threads < 1) {
    Request asked;
    asked.threads = request.threads;
    return misuseFailure(Misuse::TooFewThreads, asked);
  }
  return checkSize(request.size, rule);
}

GroupResult finishWith(const GroupReportsView& all, std::uint64_t rows, const SizeRule& rule,
                       const GroupRequest& rules) {
  GroupResult result;
  const std::uint64_t groups = all.rows.size();
  // Step 1: a negative weight in any group's rows, the lowest position's, before any group's
  // refusal: a frame with one is refused whatever its groups, as pandas refuses it.
  std::optional<std::uint64_t> negative;
  // Positions compare across groups: with first negatives at row 9 in group 0 and row 4 in group
  // 2, group 2 is refused.
  for (std::uint64_t g = 0; g < groups; ++g) {
    if (all.firstNegative[g] != kNoPosition &&
        (!negative || all.firstNegative[g] < all.firstNegative[*negative])) {
      negative = g;
    }
  }
  if (negative) {
    const WeightFacts facts = factsOfGroup(all, *negative);
    result.failure = groupRefusal(kinds::ErrorKind::NegativeWeight, facts, *negative,
                                  sizeOf(rule, facts.n), rules);
    result.failedGroup = negative;
    return result;
  }
  // Step 2: each group's count, in number order up to the first refusal.
  std::vector<std::uint64_t> ends(groups, 0);
  std::uint64_t total = 0;
  for (std::uint64_t g = 0; g < groups; ++g) {
    const WeightFacts facts = factsOfGroup(all, g);
    const GroupCount counted = countOf(rule, facts);
    if (counted.refusal) {
      result.failure = groupRefusal(*counted.refusal, facts, g, sizeOf(rule, facts.n), rules);
      result.failedGroup = g;
      return result;
    }
    const std::uint64_t start = g == 0 ? 0 : all.ends[g - 1];
    // Step 3 reads `count` candidates from `start`, so a larger count would run into the next
    // group's. With all.ends {2, 5}, group 1 holds 3 candidates and a count of 4 fails here.
    if (counted.count > all.ends[g] - start) {
      result.failure = hostFailure("the report of group " + std::to_string(g) + " holds " +
                                   std::to_string(all.ends[g] - start) + " candidates for " +
                                   std::to_string(counted.count) + " rows");
      return result;
    }
    total += counted.count;
    ends[g] = total;
  }
  // Step 3: the rows, group by group, and their check.
  try {
    auto positions = std::make_shared<std::vector<std::int64_t>>(total);
    std::uint64_t at = 0;
    for (std::uint64_t g = 0; g < groups; ++g) {
      // `start` indexes the report, which may hold more candidates of a group than its count;
      // `ends` indexes the result, and its differences give the counts back.
      const std::uint64_t start = g == 0 ? 0 : all.ends[g - 1];
      const std::uint64_t count = ends[g] - (g == 0 ? 0 : ends[g - 1]);
      for (std::uint64_t j = 0; j < count; ++j) {
        (*positions)[at++] = static_cast<std::int64_t>(all.candidates[start + j].index);
      }
    }
    result.failure = checkAssembledRow(*positions, total, rows);
    if (!result.failure) {
      result.rows = {*positions, positions};
      result.ends = std::move(ends);
    }
  } catch (...) {
    result.failure = failureOf(std::current_exception());
  }
  return result;
}

}  // namespace lotpick::frontend
