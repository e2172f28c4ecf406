/*
 * Picks a sentence by the error's identifier and fills it from k and the weights, scanning them
 * only where the sentence needs it.
 */
#include "cli/failure_detail.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace lotpick::cli {
namespace {

// Shortest text that reads back as the same double.
std::string shown(double value) {
  char buffer[32];
  // std::to_chars writes no terminating NUL, so the string is built from the range up to
  // printed.ptr; the shortest form of a double takes at most 24 characters.
  const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
  return {buffer, printed.ptr};
}

}  // namespace

std::string failureDetail(std::string_view identifier, std::span<const double> weights, double k) {
  const std::string n = std::to_string(weights.size());
  if (identifier == "lotpick:NegativeWeight") {
    const auto negative =
        std::find_if(weights.begin(), weights.end(), [](double w) { return w < 0.0; });
    if (negative == weights.end()) {
      return "";
    }
    // Weights 2, -1, -3 give element 2 and the value -1: the offset 1 becomes a 1-based number.
    return "element " + std::to_string(negative - weights.begin() + 1) +
           " is the first negative weight: " + shown(*negative);
  }
  if (identifier == "lotpick:KTooLarge") {
    return "k is " + shown(k) + " but there are only " + n + " weights";
  }
  if (identifier == "lotpick:PosWeights") {
    const auto positive =
        std::count_if(weights.begin(), weights.end(), [](double w) { return w > 0.0; });
    return "k is " + shown(k) + " but only " + std::to_string(positive) + " of the " + n +
           " weights are positive";
  }
  return "";
}

}  // namespace lotpick::cli
