// Printing the error that ended a module call, as the command's user should see it.
#pragma once

#include <exception>

namespace lotpick::cli {

// Prints "error: ..." for the error on standard error and returns the exit status (1). The
// identifier and text come from the error itself: a reported error carries both, a
// message-identified one gives them through its interface, a missing stream is named by its type,
// a host standard error by its number.
int reportCallError(const std::exception_ptr& error);

}  // namespace lotpick::cli
