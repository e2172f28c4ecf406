// Running the command once its options are parsed: read the inputs, load the module, set up the
// stream (or, with --method keys, draw by keys instead), make the calls and print what they
// returned.
#pragma once

#include "cli/options.h"

namespace lotpick::cli {

// Returns the exit status: 0 when every call returned and every row was written, 1 when a call,
// the host or the writing of the rows failed, 2 when an input file could not be read.
int runCommand(Options options);

}  // namespace lotpick::cli
