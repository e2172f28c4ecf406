// One timed run of the draw loop, as the draw benchmarks make it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace lotpick::bench {

// Builds the tree over weights[0 .. n - 1] untimed and draws k elements into out from the host's
// default stream, both inside one host call; returns the seconds of the draws alone, or nothing
// when the call raised an error.
std::optional<double> timeDrawsInOneCall(const std::vector<double>& weights, std::uint32_t n,
                                         std::uint32_t k, std::vector<double>& out);

}  // namespace lotpick::bench
