// The bit patterns of doubles, so that tests compare values exactly (signed zeros, NaN payloads).
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace lotpick::cli {

inline std::vector<std::uint64_t> bitsOf(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  bits.reserve(values.size());
  for (double v : values) {
    bits.push_back(std::bit_cast<std::uint64_t>(v));
  }
  return bits;
}

}  // namespace lotpick::cli
