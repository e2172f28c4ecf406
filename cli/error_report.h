// Printing the error that ended a module call, as the command's user should see it.
#pragma once

#include <exception>
#include <span>

namespace lotpick::cli {

// Prints "error: ..." for the error on standard error and returns the exit status (1). The
// identifier and text come from the error itself: a reported error carries both, a
// message-identified one gives them through its interface, a missing stream is named by its type,
// a host standard error by its number.
int reportCallError(const std::exception_ptr& error);

// After a module error that names no value (NegativeWeight, KTooLarge, PosWeights), prints the
// line "detail: ..." with the values involved (failure_detail.h); nothing for any other error.
void printFailureDetail(const std::exception_ptr& error, std::span<const double> weights, double k);

}  // namespace lotpick::cli
