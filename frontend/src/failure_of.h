// The failures that the core makes itself; failureOf, which describes an exception, is public.
#pragma once

#include <lotpick/frontend.h>

#include <exception>
#include <string>

namespace lotpick::frontend {

// A failure of the front-end core's own: the host's kind, with this text.
Failure hostFailure(std::string text);

// The refusal of this kind, with the catalog's identifier and text.
Failure refusal(kinds::ErrorKind kind);

// The failure of a call that the interrupt flag ended, or that it kept from starting.
Failure interruptedFailure();

}  // namespace lotpick::frontend
