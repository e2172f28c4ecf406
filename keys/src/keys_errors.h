// The refusals of the keys method: the module's own error kinds, with the catalog's identifiers
// and texts, so that a user of either method sees one set of errors.
#pragma once

#include "module/errors/msg_id_error.h"

namespace lotpick::keys {

// Throws the error of kind M (a message class of the catalog) as the module's error class. The
// keys method runs outside a host call, so there is no error channel to hand it to first.
template <class M>
[[noreturn]] void refuse(const M& message) {
  throw fl::except::Exception<M, std::exception, void>(message);
}

}  // namespace lotpick::keys
