#include "group_bindings.h"

#include "aligned_array.h"
#include "numpy_weights.h"
#include "package_error.h"
#include "row_array.h"
#include "sigint_watch.h"
#include "threads_value.h"

#include <lotpick/frontend.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace lotpick::python {
namespace {

// Group numbers as int64, read in place: numpy casts only what converts safely (no floats).
using GroupNumbers = py::array_t<std::int64_t, static_cast<int>(py::array::c_style) |
                                                   py::detail::npy_api::NPY_ARRAY_ALIGNED_>;

// Raises the failure as the package's exception, with the attribute `group`: the group number
// of the refusal, or None.
[[noreturn]] void raiseOfGroup(const frontend::Failure& failure,
                               std::optional<std::uint64_t> group) {
  setPackageError(failure);
  py::error_already_set error;
  error.value().attr("group") = group ? py::object(py::int_(*group)) : py::none();
  error.restore();
  throw py::error_already_set();
}

frontend::Rounding roundingOf(const std::string& name) {
  if (name == "half_even") {
    return frontend::Rounding::HalfEven;
  }
  if (name == "down") {
    return frontend::Rounding::Down;
  }
  throw py::value_error("rounding must be 'half_even' or 'down', not '" + name + "'");
}

frontend::SmallGroup smallOf(const std::string& name) {
  if (name == "refuse") {
    return frontend::SmallGroup::Refuse;
  }
  if (name == "whole_group") {
    return frontend::SmallGroup::WholeGroup;
  }
  throw py::value_error("small must be 'refuse' or 'whole_group', not '" + name + "'");
}

frontend::GroupSize sizeOf(double k, std::optional<double> fraction, const std::string& rounding,
                           const std::string& small) {
  frontend::GroupSize size;
  size.k = k;
  size.fraction = fraction;
  size.rounding = roundingOf(rounding);
  size.small = smallOf(small);
  return size;
}

// A Python callable as a name: called with the GIL, which the call has released meanwhile.
frontend::Naming namingOf(const py::object& name) {
  if (name.is_none()) {
    return {};
  }
  return [name](std::uint64_t number) {
    const py::gil_scoped_acquire held;
    return py::str(name(number)).cast<std::string>();
  };
}

// The weights as the in-memory call reads them: what is no real number is refused as InputWType.
NumpyWeights realWeightsOf(const py::array& weights, std::size_t rows) {
  NumpyWeights w = weightsOf(weights);
  if (!w.weights.real) {
    raiseOfGroup(
        frontend::failureOf(std::make_exception_ptr(keys::Refusal(kinds::ErrorKind::InputWType))),
        std::nullopt);
  }
  if (w.weights.values.size() != rows) {
    throw py::value_error(
        "there must be one weight per group number: " + std::to_string(w.weights.values.size()) +
        " weights, " + std::to_string(rows) + " group numbers");
  }
  return w;
}

std::span<const std::int64_t> spanOf(const GroupNumbers& numbers) {
  if (numbers.ndim() != 1) {
    throw py::value_error("the group numbers must be a vector");
  }
  return {numbers.data(), static_cast<std::size_t>(numbers.size())};
}

// The positions and the ends as int64 arrays, or the failure raised.
py::tuple resultOrRaise(frontend::GroupResult result) {
  if (result.failure) {
    raiseOfGroup(*result.failure, result.failedGroup);
  }
  py::array_t<std::int64_t> ends(static_cast<py::ssize_t>(result.ends.size()));
  std::copy(result.ends.begin(), result.ends.end(), ends.mutable_data());
  return py::make_tuple(rowArray(std::move(result.rows)), ends);
}

// The draw with the GIL released and Ctrl-C watched; its result, or its failure raised.
template <class Draw>
py::tuple drawn(Draw&& draw) {
  frontend::GroupResult result;
  SigintWatch sigint;
  if (PyErr_CheckSignals() != 0) {
    throw py::error_already_set();
  }
  {
    const py::gil_scoped_release released;
    result = draw(sigint.flag());
  }
  frontend::Result seen;
  seen.failure = result.failure;
  sigint.passOn(seen);
  return resultOrRaise(std::move(result));
}

py::tuple sampleGroups(const py::array& weights, const GroupNumbers& group, std::uint64_t groups,
                       double k, std::optional<double> fraction, const std::string& rounding,
                       const std::string& small, std::uint64_t seed, const py::object& threads,
                       const py::object& groupName, const py::object& rowName) {
  const std::span<const std::int64_t> numbers = spanOf(group);
  const NumpyWeights w = realWeightsOf(weights, numbers.size());
  frontend::GroupRequest request;
  request.weights = w.weights.values;
  request.group = numbers;
  request.groups = groups;
  request.size = sizeOf(k, fraction, rounding, small);
  request.seed = seed;
  request.threads = threadsOf(threads);
  request.numbering = frontend::Numbering::ZeroBased;
  request.groupName = namingOf(groupName);
  request.rowName = namingOf(rowName);
  return drawn(
      [&](const frontend::InterruptFlag* flag) { return frontend::sampleGroups(request, flag); });
}

}  // namespace

void addGroupBindings(py::module_& m) {
  m.def("sample_groups", &sampleGroups, py::arg("weights"), py::arg("group"), py::arg("groups"),
        py::arg("k"), py::kw_only(), py::arg("fraction") = py::none(),
        py::arg("rounding") = "half_even", py::arg("small") = "refuse", py::arg("seed"),
        py::arg("threads") = py::none(), py::arg("group_name") = py::none(),
        py::arg("row_name") = py::none());
}

}  // namespace lotpick::python
