// A Python thread count as the front-end core takes it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

namespace lotpick::python {

// None for none; an integer as an int64, one beyond its range as the nearest int64 (the core caps
// a large count and refuses one below 1 either way). The package has checked that it is an
// integer.
std::optional<std::int64_t> threadsOf(const pybind11::object& threads);

}  // namespace lotpick::python
