// The block kernels: the scalar reference, and vector versions of the same bits for the
// processors that have them, chosen at run time.
#pragma once

#include "element_key.h"

#include <span>

namespace lotpick::keys {

struct NamedKernel {
  const char* name;
  BlockKernel kernel;
};

// Every kernel this processor can run, the scalar one first.
std::span<const NamedKernel> supportedKernels();

// The fastest of them, chosen once.
BlockKernel blockKernel();

}  // namespace lotpick::keys
