// The sampling add-on's messages. Each class names one entry of the add-on's catalog; none takes
// arguments. The classes are the error kinds' names (kinds/error_kinds.tsv) and nothing more: their
// identifiers and texts are the host's (src/errors/catalog.cc).
#pragma once

#include <resource_core/base_msg_id.h>

namespace tarvo::lotpick {

// The argument is the class's name, not a value: it takes no parentheses.
#define TARVO_LOTPICK_MESSAGE(Name)                                                       \
  class Name : public resource_core::BaseMsgID { /* NOLINT(bugprone-macro-parentheses) */ \
   public:                                                                                \
    Name();                                                                               \
  };

#define LOTPICK_ERROR_KIND(Name) TARVO_LOTPICK_MESSAGE(Name)
#include <kinds/kind_names.inc>
#undef LOTPICK_ERROR_KIND

#undef TARVO_LOTPICK_MESSAGE

}  // namespace tarvo::lotpick
