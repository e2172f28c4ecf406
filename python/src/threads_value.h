// A Python thread count as the front-end core takes it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

namespace lotpick::python {

// None for none; an integer as an int64, a larger one as int64's largest (the core caps a large
// count and refuses one below 1), a negative one past int64's range refused here in the core's
// words. The package has checked that it is an integer.
std::optional<std::int64_t> threadsOf(const pybind11::object& threads);

// Raises the core's refusal of a thread count that is no integer, named by `shown` (its type's
// name): a TypeError, for the package's check.
[[noreturn]] void refuseThreads(const std::string& shown);

}  // namespace lotpick::python
