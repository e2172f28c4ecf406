// What a failed module call ended with, as a value: every front end (the command, the Python
// binding, the R package, the fuzz oracle, the test support) reads the exception that left a call
// through this one description instead of a ladder of catches of its own.
#pragma once

#include <exception>
#include <string>

namespace zel::host {

enum class FailureKind {
  ModuleError,      // an error of the module that carries an identifier (an IUserException)
  StandardError,    // a host standard error, raised by number
  StreamGone,       // the registry's error for a stream that is no longer there
  ReplayExhausted,  // a replay stream asked for more variates than it had left
  Interrupted,      // the watched interrupt flag ended the call at a fill
  HostError,        // any other failure of the host itself (misuse, a module not loaded)
  OutOfMemory,      // the host's blocks or the module's own allocations could not be had
  Unknown,          // anything else: no front end expects it
};

// How a module error reached the caller.
enum class ErrorRoute {
  None,      // not a module error
  Reported,  // thrown by the host's error channel, as its identifier and text
  Thrown,    // the module's own error object, thrown on after the channel returned
};

struct CallFailure {
  FailureKind kind = FailureKind::Unknown;
  ErrorRoute route = ErrorRoute::None;
  // "component:Name" for a module error or a stream that is gone; empty otherwise.
  std::string identifier;
  // The host's number for a standard error; 0 otherwise.
  int number = 0;
  // What happened, as the error says it.
  std::string text;
};

// Describes the exception that left a call. `error` must not be null.
CallFailure describeFailure(const std::exception_ptr& error);

}  // namespace zel::host
