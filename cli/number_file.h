// Reading a whole weights or variates file: .npy or text.
#pragma once

#include <string>
#include <vector>

namespace lotpick::cli {

// The numbers in the file at `path` ("-" reads standard input to its end). The file is read
// whole in one go; one that starts with the .npy magic byte (or whose name ends in .npy) is read
// as .npy, anything else as text (see number_text.h). A file that cannot be opened or read, or is
// malformed, raises an InputError naming it.
std::vector<double> readNumberFile(const std::string& path);

// The bytes of the file at `path` ("-": standard input), read whole.
std::string readWholeFile(const std::string& path);

}  // namespace lotpick::cli
