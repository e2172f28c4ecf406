// What the module's draw tests share: the host's standard variates and the draw's error.
#pragma once

#include "module/errors/msg_id_error.h"
#include "tests/support/error_catching.h"

#include <fl/except.h>
#include <tarvo/lotpick/messages.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <random>
#include <vector>

namespace draw_support {

// The first m variates of the standard generator seeded with `seed`, as the host documents it.
inline std::vector<double> standardVariates(std::uint64_t seed, std::size_t m) {
  std::mt19937_64 engine(seed);
  std::vector<double> variates(m);
  for (double& v : variates) {
    v = (static_cast<double>(engine() >> 12) + 0.5) * 0x1p-52;
  }
  return variates;
}

// Whether the error is the module's BinaryTreeAlgorithmFailed, caught by its exact type.
inline bool raisedAlgorithmFailed(const std::exception_ptr& error) {
  return error_catching::caughtAs<
      error_catching::ExactError<tarvo::lotpick::BinaryTreeAlgorithmFailed>>(error);
}

}  // namespace draw_support
