/*
 * Asks the processor once what it supports, tabulates the kernels with the answers, and picks the
 * last supported row as the block kernel.
 */
#include "kernels.h"

#include "key_steps.h"

#include <vector>

namespace lotpick::keys {

void scalarExponentials(const std::uint64_t* u, std::uint64_t count, double* out) {
  for (std::uint64_t j = 0; j < count; ++j) {
    out[j] = steps::exponentialOf(u[j]);
  }
}

std::span<const NamedKernel> allKernels() {
  static const std::vector<NamedKernel> kernels = [] {
    // Fills in what __builtin_cpu_supports reads, in case this runs before the runtime's own
    // constructors.
    __builtin_cpu_init();
    // The vector kernels count their lanes with POPCNT, which every processor with AVX2 has.
    const bool popcnt = static_cast<bool>(__builtin_cpu_supports("popcnt"));
    const bool avx2 = popcnt && static_cast<bool>(__builtin_cpu_supports("avx2"));
    const bool avx512 = popcnt && static_cast<bool>(__builtin_cpu_supports("avx512f")) &&
                        static_cast<bool>(__builtin_cpu_supports("avx512dq"));
    // Unsupported kernels are listed too, so check `supported` before calling one.
    return std::vector<NamedKernel>{
        {"scalar", scalarBlockKeys, scalarExponentials, true},
        {"avx2", avx2BlockKeys, avx2Exponentials, avx2},
        {"avx512", avx512BlockKeys, avx512Exponentials, avx512},
    };
  }();
  return kernels;
}

BlockKernel blockKernel() {
  static const BlockKernel best = [] {
    BlockKernel fastest = nullptr;
    // Later rows win, so their order is the ranking: with AVX2 but no AVX-512, avx2 replaces
    // scalar and stays. The scalar row is always supported, so the result is never null.
    for (const NamedKernel& kernel : allKernels()) {
      if (kernel.supported) {
        fastest = kernel.keys;
      }
    }
    return fastest;
  }();
  return best;
}

}  // namespace lotpick::keys
