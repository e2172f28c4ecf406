// Printing the failure that ended the calls, as the command's user should see it.
#pragma once

#include <lotpick/frontend.h>

namespace lotpick::cli {

// Prints "error: ..." for the failure on standard error, "detail: ..." after it when the
// front-end core named the values behind it, and "hint: ..." where the catalog's text speaks of
// the host's types, saying what to type instead; returns the exit status (1; 130 for an interrupt,
// which prints one line of its own). A refusal shows its identifier and text, a missing stream is
// named by its type, a host failure by its text.
int reportFailure(const frontend::Failure& failure);

}  // namespace lotpick::cli
