// The sampling add-on's messages. Each class names one entry of the add-on's catalog; none takes
// arguments.
#pragma once

#include <resource_core/base_msg_id.h>

namespace tarvo::lotpick {

// The argument is the class's name, not a value: it takes no parentheses.
#define TARVO_LOTPICK_MESSAGE(Name)                                                       \
  class Name : public resource_core::BaseMsgID { /* NOLINT(bugprone-macro-parentheses) */ \
   public:                                                                                \
    Name();                                                                               \
  };

TARVO_LOTPICK_MESSAGE(InvalidHandle)
TARVO_LOTPICK_MESSAGE(InputWType)
TARVO_LOTPICK_MESSAGE(InputKType)
TARVO_LOTPICK_MESSAGE(OutputSize)
TARVO_LOTPICK_MESSAGE(KTooLarge)
TARVO_LOTPICK_MESSAGE(NegativeWeight)
TARVO_LOTPICK_MESSAGE(PosWeights)
TARVO_LOTPICK_MESSAGE(BinaryTreeAlgorithmFailed)

#undef TARVO_LOTPICK_MESSAGE

}  // namespace tarvo::lotpick
