#include "kernels.h"

#include <vector>

namespace lotpick::keys {

std::span<const NamedKernel> supportedKernels() {
  static const std::vector<NamedKernel> kernels = [] {
    std::vector<NamedKernel> found{{"scalar", scalarBlockKeys}};
    return found;
  }();
  return kernels;
}

BlockKernel blockKernel() {
  static const BlockKernel best = supportedKernels().back().kernel;
  return best;
}

}  // namespace lotpick::keys
