// The check of a row before it is handed back: a caller's buffer that changed during a call, or
// chunks whose numbering overlaps, must never reach the caller as an index out of range or as an
// element drawn twice.
#pragma once

#include <lotpick/frontend.h>

#include <cstdint>
#include <optional>
#include <span>

namespace lotpick::frontend {

// A HostError when `indices` is not k distinct element numbers from 0 to n - 1, or none. The
// check holds at most k words more than the row; a failure to get them is its failure.
std::optional<Failure> checkRow(std::span<const std::int64_t> indices, std::uint64_t k,
                                std::uint64_t n);

}  // namespace lotpick::frontend
