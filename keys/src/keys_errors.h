// The refusals of the keys method: lotpick's error kinds, so that a user of either method sees one
// set of errors.
#pragma once

#include <lotpick/keys.h>

namespace lotpick::keys {

// Throws the refusal of the given kind. The keys method runs outside a host call, so there is no
// error channel to hand it to first.
[[noreturn]] inline void refuse(kinds::ErrorKind kind) { throw Refusal(kind); }

}  // namespace lotpick::keys
