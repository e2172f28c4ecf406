// The command's runs with --method keys: the keys library instead of a module call.
#pragma once

#include "cli/call_times.h"
#include "cli/options.h"
#include "cli/row_writer.h"

#include <exception>
#include <span>

namespace lotpick::cli {

// Draws options.repeat rows by keys from the weights with options.seed (each row the same, as the
// keys depend on the seed alone), writing each as the module's rows are written: 1-based element
// numbers. Returns the refusal that ended the calls, or null; a failed write ends them too.
std::exception_ptr runKeysCalls(const Options& options, std::span<const double> weights,
                                RowWriter& rows, CallTimes& times);

}  // namespace lotpick::cli
