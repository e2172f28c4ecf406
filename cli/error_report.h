// Printing the error that ended a module call, as the command's user should see it.
#pragma once

#include <exception>
#include <span>

namespace lotpick::cli {

// Prints "error: ..." for the error on standard error and returns the exit status (1). The
// identifier and text come from the host's description of the failure (zelhost/call_failure.h):
// a module error shows both, a missing stream is named by its type, a host failure by its text.
int reportCallError(const std::exception_ptr& error);

// After a module error that names no value (NegativeWeight, KTooLarge, PosWeights), prints the
// line "detail: ..." with the values involved (failure_detail.h); nothing for any other error.
void printFailureDetail(const std::exception_ptr& error, std::span<const double> weights, double k);

}  // namespace lotpick::cli
