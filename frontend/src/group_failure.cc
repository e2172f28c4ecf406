#include "group_failure.h"

#include "failure_detail.h"
#include "failure_of.h"

#include <string>

namespace lotpick::frontend {
namespace {

std::string groupNamed(std::uint64_t g, const GroupRequest& rules) {
  if (rules.groupName) {
    return rules.groupName(g);
  }
  return "group " + std::to_string(rules.numbering == Numbering::ZeroBased ? g : g + 1);
}

// A row as the call's detail line names an element, unless the front end names it.
std::string rowNamed(std::uint64_t position, const GroupRequest& rules) {
  if (rules.rowName) {
    return rules.rowName(position);
  }
  if (rules.numbering == Numbering::ZeroBased) {
    return "weights[" + std::to_string(position) + "]";
  }
  return "element " + std::to_string(position + 1);
}

// The detail line of the call's own wording, with the row it names as the front end names it.
std::string negativeDetail(const WeightFacts& facts, const GroupRequest& rules) {
  std::string detail = detailOf(kinds::ErrorKind::NegativeWeight, facts, 0.0, rules.numbering);
  const std::string::size_type named = detail.find(" is the first negative weight");
  if (rules.rowName && named != std::string::npos) {
    detail.replace(0, named, rules.rowName(*facts.firstNegative));
  }
  return detail;
}

}  // namespace

Failure groupRefusal(kinds::ErrorKind kind, const GroupReports& all, std::uint64_t g,
                     std::uint64_t size, const GroupRequest& rules) {
  Failure failure = refusal(kind);
  failure.text = "In " + groupNamed(g, rules) + ": " + failure.text;
  WeightFacts facts;
  facts.n = all.rows[g];
  facts.positives = all.positives[g];
  // k as the call shows it: the count a fraction gave, or k as given (+inf stays inf).
  const double k = rules.size.fraction ? static_cast<double>(size) : rules.size.k;
  switch (kind) {
    case kinds::ErrorKind::NegativeWeight:
      facts.firstNegative = all.firstNegative[g];
      facts.firstNegativeValue = all.firstNegativeValue[g];
      failure.detail = negativeDetail(facts, rules);
      break;
    case kinds::ErrorKind::BinaryTreeAlgorithmFailed:
      failure.detail = rowNamed(all.firstNaN[g], rules) + " is the first NaN weight";
      break;
    default:
      failure.detail = detailOf(kind, facts, k, rules.numbering);
      break;
  }
  return failure;
}

}  // namespace lotpick::frontend
