// The description of the exception that ended a call, in the front ends' terms.
#pragma once

#include <lotpick/frontend.h>

#include <exception>
#include <string>

namespace lotpick::frontend {

// `error` must not be null.
Failure failureOf(const std::exception_ptr& error);

// A failure of the front-end core's own: the host's kind, with this text.
Failure hostFailure(std::string text);

// The refusal of this kind, with the catalog's identifier and text.
Failure refusal(kinds::ErrorKind kind);

// The failure of a call that the interrupt flag ended, or that it kept from starting.
Failure interruptedFailure();

}  // namespace lotpick::frontend
