// Errors that the host itself raises.
#pragma once

#include <stdexcept>
#include <string>

namespace zel::host {

// A host standard error, raised by number (vxErrMsg).
class StandardError : public std::runtime_error {
 public:
  StandardError(int number, const std::string& text);
  [[nodiscard]] int number() const noexcept { return number_; }

 private:
  int number_;
};

// What the host's error channel throws for an error that a module reported, when the channel is
// set to throw: the reported error's identifier and text.
class ReportedError : public std::runtime_error {
 public:
  ReportedError(std::string identifier, const std::string& text);
  [[nodiscard]] const std::string& identifier() const noexcept { return identifier_; }

 private:
  std::string identifier_;
};

// A failure of the host itself: misuse of the host interface, a replay stream that ran out, a
// module that cannot be loaded. The text says what happened and what was expected.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The memory for a block that the host was asked for (a vxCalloc block, an array's data) could not
// be had. The text names the block and its size.
class OutOfMemory : public HostError {
 public:
  using HostError::HostError;
};

// A replay stream asked for more variates than it has left. A HostError of its own so that a front
// end can tell the caller's short list of variates from a misuse of the host.
class ReplayExhausted : public HostError {
 public:
  using HostError::HostError;
};

}  // namespace zel::host
