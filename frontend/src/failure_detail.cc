#include "failure_detail.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lotpick::frontend {
namespace {

// A whole double below 2^53 has at most 16 digits, which read better in full than with an
// exponent; past it the digits in full grow long (1e+20 has 21), and an exponent reads better.
constexpr double kLargestWholeInFull = 0x1p53;

// A number as a reader reads it best: a whole number below 2^53 in full (1000000, never 1e+06),
// any other as the shortest text that reads back as the same double (2.5, 1e+20, inf). Both
// forms read back bit for bit.
std::string shown(double value) {
  char buffer[32];
  const bool wholeInFull = std::abs(value) < kLargestWholeInFull && value == std::trunc(value);
  const auto printed =
      wholeInFull ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                  : std::to_chars(buffer, buffer + sizeof buffer, value);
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
  if (bad > 0) {
    const auto negative =
        std::find_if(weights.begin(), weights.end(), [](double w) { return w < 0.0; });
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
      if (facts.n <= 1) {
        return "k is " + shown(k) +
               (facts.n == 0 ? " but there are no weights" : " but there is only 1 weight");
      }
      return "k is " + shown(k) + " but there are only " + n + " weights";
    case kinds::ErrorKind::PosWeights:
      // Only for n >= 2 (n = 1 gives its element for k = 1, and KTooLarge past it): "of the n
      // weights" is always plural.
      if (facts.positives <= 1) {
        return "k is " + shown(k) + (facts.positives == 0 ? " but none" : " but only 1") +
               " of the " + n + " weights is positive";
      }
      return "k is " + shown(k) + " but only " + std::to_string(facts.positives) + " of the " + n +
             " weights are positive";
    default:
      return "";
  }
}

}  // namespace lotpick::frontend
