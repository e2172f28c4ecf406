#include "failure_detail.h"

#include "failure_of.h"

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

std::string elementName(std::uint64_t index, Numbering numbering, const Naming& naming) {
  if (naming) {
    return naming(index);
  }
  if (numbering == Numbering::ZeroBased) {
    return "weights[" + std::to_string(index) + "]";
  }
  return "element " + std::to_string(index + 1);
}

}  // namespace

std::string detailOf(kinds::ErrorKind kind, const WeightFacts& facts, double k, Numbering numbering,
                     const Naming& naming) {
  const std::string n = std::to_string(facts.n);
  switch (kind) {
    case kinds::ErrorKind::NegativeWeight:
      if (!facts.firstNegative) {
        return "";  // the weights changed after the call saw one
      }
      return elementName(*facts.firstNegative, numbering, naming) +
             " is the first negative weight: " + shown(facts.firstNegativeValue);
    case kinds::ErrorKind::KTooLarge:
      if (facts.n <= 1) {
        return "k is " + shown(k) +
               (facts.n == 0 ? " but there are no weights" : " but there is only 1 weight");
      }
      return "k is " + shown(k) + " but there are only " + n + " weights";
    case kinds::ErrorKind::PosWeights:
      // k is at most n and above the positives, so n = 1 has k = 1 and no positive weight.
      if (facts.n == 1) {
        return "k is " + shown(k) + " but the only weight is not positive";
      }
      if (facts.positives <= 1) {
        return "k is " + shown(k) + (facts.positives == 0 ? " but none" : " but only 1") +
               " of the " + n + " weights is positive";
      }
      return "k is " + shown(k) + " but only " + std::to_string(facts.positives) + " of the " + n +
             " weights are positive";
    case kinds::ErrorKind::BinaryTreeAlgorithmFailed:
      if (!facts.firstNaN) {
        return "";  // the weights changed after the call saw one, or a sum overflowed
      }
      return elementName(*facts.firstNaN, numbering, naming) +
             " is the first NaN weight: give it a number (0 to never draw it)";
    default:
      return "";
  }
}

Failure detailedRefusal(kinds::ErrorKind kind, const WeightFacts& facts, double k,
                        Numbering numbering, const Naming& naming) {
  Failure failure = refusal(kind);
  failure.detail = detailOf(kind, facts, k, numbering, naming);
  return failure;
}

}  // namespace lotpick::frontend
