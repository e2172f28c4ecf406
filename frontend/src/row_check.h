// The check of a row before it is handed back: a caller's buffer that changed during a call, or
// chunks whose numbering overlaps, must never reach the caller as an index out of range or as an
// element drawn twice.
#pragma once

#include <lotpick/frontend.h>

#include <cstdint>
#include <optional>
#include <span>

namespace lotpick::frontend {

// A HostError when `indices` is not k element numbers from 0 to n - 1, or none. For the row of
// one call, which one selection made: an element in it twice would be that selection's fault.
std::optional<Failure> checkRow(std::span<const std::int64_t> indices, std::uint64_t k,
                                std::uint64_t n);

// checkRow, and a HostError when an element number comes twice: for a row assembled from the
// reports of chunks, whose numbering a wrong offset makes overlap. It holds at most k words more
// than the row; a failure to get them is its failure.
std::optional<Failure> checkAssembledRow(std::span<const std::int64_t> indices, std::uint64_t k,
                                         std::uint64_t n);

}  // namespace lotpick::frontend
