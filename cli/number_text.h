// Reading numbers written as text: weights and variates, in files and on the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lotpick::cli {

// The numbers of `text`, in order. Each is read by the C library's strtod, so decimal and
// exponent forms, hex floats (0x1p-1074), inf, nan and signed zeros all arrive bit for bit.
// Numbers are separated by whitespace, commas or newlines; '#' starts a comment that runs to the
// end of the line. Anything else raises an InputError naming `sourceName` and the line.
// `text` is a std::string because strtod needs the terminating NUL that it guarantees.
std::vector<double> parseNumberText(const std::string& text, const std::string& sourceName);

// One number that must fill the whole argument (as strtod reads it), or nothing.
std::optional<double> parseNumberArgument(const char* argument);

}  // namespace lotpick::cli
