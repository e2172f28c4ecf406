// The module's error object for one of lotpick's error kinds, for code outside the module that
// hands on a refusal given as a kind (the keys method's) as the module's own errors reach it.
#pragma once

#include <lotpick/error_kinds.h>
#include "module/errors/msg_id_error.h"

#include <tarvo/lotpick/messages.h>

#include <exception>

namespace lotpick {

// MsgIdError<M> for the kind's message class M.
inline std::exception_ptr moduleErrorOf(kinds::ErrorKind kind) {
  switch (kind) {
#define LOTPICK_ERROR_KIND(Name) \
  case kinds::ErrorKind::Name:   \
    return std::make_exception_ptr(MsgIdError<tarvo::lotpick::Name>(tarvo::lotpick::Name{}));
#include "kinds/kind_names.inc"
#undef LOTPICK_ERROR_KIND
  }
  return nullptr;
}

}  // namespace lotpick
