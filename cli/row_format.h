// Printing the rows of element numbers that the calls returned.
#pragma once

#include "cli/options.h"

#include <span>
#include <string>
#include <vector>

namespace lotpick::cli {

// The rows as text (one line per row, numbers separated by spaces, an empty line for an empty
// row) or as a JSON array of rows. Element numbers are whole, so they print as integers; each
// value is written in its shortest exact form, so an unexpected fraction would still show.
std::string formatRows(const std::vector<std::vector<double>>& rows, Format format);

}  // namespace lotpick::cli
