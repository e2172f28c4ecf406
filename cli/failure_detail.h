// The line that the command adds after a module error: the values that the catalog's text does
// not name, found by a scan of the weights after the call failed (never on the success path).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace lotpick::cli {

// For the module's NegativeWeight, KTooLarge and PosWeights (by identifier): the first negative
// weight's element number and value; k and n; k and the count of positive weights. Empty for any
// other error. Weights compare as IEEE doubles: -0.0 is no negative weight, NaN is neither
// negative nor positive.
std::string failureDetail(std::string_view identifier, std::span<const double> weights, double k);

}  // namespace lotpick::cli
