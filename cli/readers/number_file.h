// Reading a whole weights or variates file: .npy or text.
#pragma once

#include "cli/readers/number_text.h"

#include <string>
#include <vector>

namespace lotpick::cli {

// The numbers in the file at `path` ("-" reads standard input to its end). The file is read
// whole in one go; one that starts with the .npy magic byte (or whose name ends in .npy) is read
// as .npy, anything else as text (see number_text.h). Values outside `range` are refused. A file
// that cannot be opened or read, or is malformed, raises an InputError naming it.
std::vector<double> readNumberFile(const std::string& path, NumberRange range = NumberRange::Any);

// The bytes of the file at `path` ("-": standard input), read whole. Anything that cannot be read
// as a file (a directory, a file without read permission, a read error, more than memory holds)
// raises an InputError naming it.
std::string readWholeFile(const std::string& path);

// Raises the InputError of a file at `name` that does not fit in memory.
[[noreturn]] void refuseTooLarge(const std::string& name);

// How messages name the file at `path`.
std::string displayName(const std::string& path);

}  // namespace lotpick::cli
