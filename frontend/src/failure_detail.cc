/*
 * Scans weights and words the one line that names the values at fault in a refusal. factsOf
 * gathers all that the line may need; detailOf picks by error kind and formats, reading just those
 * facts and k, not the weights. An empty string means there is nothing to add.
 */
#include "failure_detail.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lotpick::frontend {
namespace {

// The shortest text that reads back as the same double.
std::string shown(double value) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // the conversion cannot run out of room. It writes no terminator, hence the end pointer.
  char buffer[32];
  const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
  return {buffer, printed.ptr};
}

std::string elementName(std::uint64_t index, Numbering numbering) {
  if (numbering == Numbering::ZeroBased) {
    return "weights[" + std::to_string(index) + "]";
  }
  return "element " + std::to_string(index + 1);
}

}  // namespace

WeightFacts factsOf(std::span<const double> weights) {
  WeightFacts facts;
  facts.n = weights.size();
  std::uint64_t positives = 0;
  std::uint64_t bad = 0;  // negative or NaN: w >= 0 is false for both
  for (const double w : weights) {
    positives += w > 0.0 ? 1 : 0;
    bad += w >= 0.0 ? 0 : 1;
  }
  facts.positives = positives;
  // For 2, 0, -1, NaN the scan ends with one positive and two bad, and the search then finds index
  // 2.
  if (bad > 0) {
    const auto negative =
        std::find_if(weights.begin(), weights.end(), [](double w) { return w < 0.0; });
    // NaN alone also counts as bad; then firstNegative stays empty.
    if (negative != weights.end()) {
      facts.firstNegative = static_cast<std::uint64_t>(negative - weights.begin());
      facts.firstNegativeValue = *negative;
    }
    facts.hasNaN =
        std::any_of(weights.begin(), weights.end(), [](double w) { return std::isnan(w); });
  }
  return facts;
}

std::string detailOf(kinds::ErrorKind kind, const WeightFacts& facts, double k,
                     Numbering numbering) {
  const std::string n = std::to_string(facts.n);
  switch (kind) {
    case kinds::ErrorKind::NegativeWeight:
      if (!facts.firstNegative) {
        return "";  // the weights changed after the call saw one
      }
      return elementName(*facts.firstNegative, numbering) +
             " is the first negative weight: " + shown(facts.firstNegativeValue);
    case kinds::ErrorKind::KTooLarge:
      return "k is " + shown(k) + " but there are only " + n + " weights";
    case kinds::ErrorKind::PosWeights:
      return "k is " + shown(k) + " but only " + std::to_string(facts.positives) + " of the " + n +
             " weights are positive";
    default:
      return "";
  }
}

}  // namespace lotpick::frontend
