#include "kernels.h"

#include "key_steps.h"

#include <vector>

namespace lotpick::keys {

void scalarExponentials(const std::uint64_t* u, std::uint64_t count, double* out) {
  for (std::uint64_t j = 0; j < count; ++j) {
    out[j] = steps::exponentialOf(u[j]);
  }
}

std::span<const NamedKernel> supportedKernels() {
  static const std::vector<NamedKernel> kernels = [] {
    std::vector<NamedKernel> found{{"scalar", scalarBlockKeys, scalarExponentials}};
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
      found.push_back({"avx2", avx2BlockKeys, avx2Exponentials});
    }
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) {
      found.push_back({"avx512", avx512BlockKeys, avx512Exponentials});
    }
    return found;
  }();
  return kernels;
}

BlockKernel blockKernel() {
  static const BlockKernel best = supportedKernels().back().keys;
  return best;
}

}  // namespace lotpick::keys
