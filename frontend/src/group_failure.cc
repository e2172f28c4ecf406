/*
 * Words the refusal of a single group. The reports hold one array per fact, with an entry per
 * group. factsOfGroup gathers group g's entries, and groupRefusal has them worded as a whole
 * call's facts would be, then puts the group's name in front of the text.
 */
#include "group_failure.h"

#include "failure_detail.h"

#include <string>

namespace lotpick::frontend {
namespace {

std::string groupNamed(std::uint64_t g, const GroupRequest& rules) {
  if (rules.groupName) {
    return rules.groupName(g);
  }
  return "group " + std::to_string(rules.numbering == Numbering::ZeroBased ? g : g + 1);
}

// kNoPosition becomes an empty optional, which detailOf tests before it names an element.
std::optional<std::uint64_t> positionOf(std::uint64_t position) {
  return position == kNoPosition ? std::nullopt : std::optional<std::uint64_t>(position);
}

}  // namespace

WeightFacts factsOfGroup(const GroupReportsView& all, std::uint64_t g) {
  WeightFacts facts;
  facts.n = all.rows[g];
  facts.positives = all.positives[g];
  facts.firstNegative = positionOf(all.firstNegative[g]);
  facts.firstNegativeValue = all.firstNegativeValue[g];
  facts.firstNaN = positionOf(all.firstNaN[g]);
  return facts;
}

Failure groupRefusal(kinds::ErrorKind kind, const WeightFacts& facts, std::uint64_t g,
                     std::uint64_t size, const GroupRequest& rules) {
  // k as the call shows it: the count a fraction gave, or k as given (+inf stays inf).
  const double k = rules.size.fraction ? static_cast<double>(size) : rules.size.k;
  Failure failure = detailedRefusal(kind, facts, k, rules.numbering, rules.rowName);
  failure.text = "In " + groupNamed(g, rules) + ": " + failure.text;
  return failure;
}

}  // namespace lotpick::frontend
