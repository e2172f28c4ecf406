// Running the command once its options are parsed: read the inputs, load the module, set up the
// stream, make the calls and print what they returned.
#pragma once

#include "cli/options.h"

namespace lotpick::cli {

// Returns the exit status: 0 when every call returned, 1 when a call or the host failed, 2 when
// an input file could not be read.
int runCommand(const Options& options);

}  // namespace lotpick::cli
