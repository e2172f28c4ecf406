// The error of an input that the command cannot take: a malformed weights or variates file, or a
// bad command line. The text names the file (or argument) and the place, and says what was
// expected; the command prints it and exits with status 2.
#pragma once

#include <stdexcept>

namespace lotpick::cli {

class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line that the command cannot run; printed with a pointer to --help.
class UsageError : public InputError {
 public:
  using InputError::InputError;
};

}  // namespace lotpick::cli
