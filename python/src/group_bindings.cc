/*
 * Draws rows within groups for Python, either in one call over arrays in memory or in steps: a
 * report per part, a combined report, then the finishing draw. Both ways read numpy's buffers
 * through spans, so the arrays behind them have to stay alive until the core returns. Arguments
 * are checked and converted while the GIL is held, the draws and the report steps run without it,
 * and results or failures become Python objects once it is back. Reports travel as plain tuples,
 * written by one function and read back by another, which must agree on the order of the eight
 * values.
 */
#include "group_bindings.h"

#include "aligned_array.h"
#include "element_names.h"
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
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace lotpick::python {
namespace {

using frontend::GroupReports;
using keys::Candidate;
// Group numbers as int64, read in place: numpy casts only what converts safely (no floats).
using GroupNumbers = py::array_t<std::int64_t, static_cast<int>(py::array::c_style) |
                                                   py::detail::npy_api::NPY_ARRAY_ALIGNED_>;
using U64Array = AlignedArray<std::uint64_t>;

// Raises the failure as the package's exception, with the attribute `group`: the group number
// of the refusal, or None.
[[noreturn]] void raiseOfGroup(const frontend::Failure& failure,
                               std::optional<std::uint64_t> group) {
  // The pending Python error is fetched into an object so that an attribute can be set on it. It
  // then has to be restored, because the second error_already_set picks up the interpreter's
  // pending error when it is thrown.
  setPackageError(failure);
  py::error_already_set error;
  error.value().attr("group") = group ? py::object(py::int_(*group)) : py::none();
  error.restore();
  throw py::error_already_set();
}

// The match is exact: another spelling or case, such as "Down", ends in a ValueError that quotes
// the name given.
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

// Only the two names are checked here. k and fraction are handed on together as they came, and a
// missing fraction stays an empty optional.
frontend::GroupSize sizeOf(double k, std::optional<double> fraction, const std::string& rounding,
                           const std::string& small) {
  frontend::GroupSize size;
  size.k = k;
  size.fraction = fraction;
  size.rounding = roundingOf(rounding);
  size.small = smallOf(small);
  return size;
}

// The weights as the in-memory call reads them: what is no real number is refused as InputWType.
NumpyWeights realWeightsOf(const py::array& weights, std::size_t rows) {
  NumpyWeights w = weightsOf(weights);
  // The type is judged before the count, so weights that are both of a wrong type and of a wrong
  // length are refused as InputWType. No group is to blame for that, hence the None in `group`.
  if (!w.weights.real) {
    raiseOfGroup(
        frontend::failureOf(std::make_exception_ptr(keys::Refusal(kinds::ErrorKind::InputWType))),
        std::nullopt);
  }
  // Weights and group numbers are paired by position, so 5 weights with 4 group numbers raise a
  // ValueError before the core sees either.
  if (w.weights.values.size() != rows) {
    throw py::value_error(
        "there must be one weight per group number: " + std::to_string(w.weights.values.size()) +
        " weights, " + std::to_string(rows) + " group numbers");
  }
  return w;
}

// The span points into the array's own buffer and holds no reference to it, so the caller must
// keep the array alive while the span is in use.
std::span<const std::int64_t> spanOf(const GroupNumbers& numbers) {
  if (numbers.ndim() != 1) {
    throw py::value_error("the group numbers must be a vector");
  }
  return {numbers.data(), static_cast<std::size_t>(numbers.size())};
}

// The positions and the ends as int64 arrays, or the failure raised.
py::tuple resultOrRaise(frontend::GroupResult result) {
  // The failure is looked at first, so the rows and ends of a failed draw do not reach Python.
  if (result.failure) {
    raiseOfGroup(*result.failure, result.failedGroup);
  }
  // The ends are copied element by element into a new int64 array, while the rows are moved into
  // rowArray.
  py::array_t<std::int64_t> ends(static_cast<py::ssize_t>(result.ends.size()));
  std::copy(result.ends.begin(), result.ends.end(), ends.mutable_data());
  return py::make_tuple(rowArray(std::move(result.rows)), ends);
}

// The draw with the GIL released and Ctrl-C watched; its result, or its failure raised, or what
// a name's callable raised while the refusal was worded.
template <class Draw>
py::tuple drawn(Draw&& draw, ElementNames& groupNames, ElementNames& rowNames) {
  // Shared by the in-memory draw and the finishing draw. The order matters: watch, check, draw
  // without the GIL, then report an interrupt, then a naming callable's error, and only last the
  // refusal or the result.
  frontend::GroupResult result;
  SigintWatch sigint;
  // A Ctrl-C that Python noted before the watch began does not show in the watch's flag. Checking
  // here raises it before the draw starts.
  if (PyErr_CheckSignals() != 0) {
    throw py::error_already_set();
  }
  {
    // The inner scope ends right after the draw, so the GIL is held again before the Python work
    // below.
    const py::gil_scoped_release released;
    result = draw(sigint.flag());
  }
  // passOn works on a frontend::Result, so the group result's failure is copied into an empty one
  // for it. The group result keeps its own failure for resultOrRaise.
  frontend::Result seen;
  seen.failure = result.failure;
  sigint.passOn(seen);
  // An exception from a callable comes before the refusal whose wording it spoiled. If both
  // callables failed, the group's is raised.
  groupNames.raiseIfFailed();
  rowNames.raiseIfFailed();
  return resultOrRaise(std::move(result));
}

py::tuple sampleGroups(const py::array& weights, const GroupNumbers& group, std::uint64_t groups,
                       double k, std::optional<double> fraction, const std::string& rounding,
                       const std::string& small, std::uint64_t seed, const py::object& threads,
                       const py::object& groupName, const py::object& rowName) {
  const std::span<const std::int64_t> numbers = spanOf(group);
  // w is a named local because request.weights only views its values: it has to live until drawn
  // returns.
  const NumpyWeights w = realWeightsOf(weights, numbers.size());
  frontend::GroupRequest request;
  request.weights = w.weights.values;
  request.group = numbers;
  request.groups = groups;
  request.size = sizeOf(k, fraction, rounding, small);
  request.seed = seed;
  request.threads = threadsOf(threads);
  // Positions count from 0, so the rows can index a numpy array directly.
  request.numbering = frontend::Numbering::ZeroBased;
  // These objects outlive the draw because drawn asks them afterwards whether a callable raised.
  ElementNames groupNames(groupName);
  ElementNames rowNames(rowName);
  request.groupName = groupNames.naming();
  request.rowName = rowNames.naming();
  return drawn(
      [&](const frontend::InterruptFlag* flag) { return frontend::sampleGroups(request, flag); },
      groupNames, rowNames);
}

// A report as a tuple that pickles: (rows, positives, first_negative, first_negative_value,
// first_nan, ends, candidates, keep), the first six arrays by group number, kNoPosition (2^64 - 1)
// where a group has no such row; candidates an (m, 2) array of keys and positions. The arrays
// own the report's vectors: a report of many groups is handed over without a copy.
template <class T>
py::array arrayOwning(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
  // The vector moves to the heap so that its storage can outlive this call. The unique_ptr covers
  // the time until the capsule exists: if making the capsule throws, the vector is still freed.
  auto held = std::make_unique<std::vector<T>>(std::move(values));
  void* const data = held->data();
  const py::capsule owner(held.get(),
                          [](void* vector) { delete static_cast<std::vector<T>*>(vector); });
  static_cast<void>(held.release());  // the capsule owns it now
  using Element = std::conditional_t<std::is_same_v<T, keys::Candidate>, std::uint64_t, T>;
  // Giving the capsule as base makes the array wrap the data instead of copying it, and the vector
  // is deleted when the last array using it goes. Candidates are shown as their uint64 halves, so
  // the shape must count those: 3 candidates are 6 values, shape (3, 2).
  return py::array_t<Element>(std::move(shape), static_cast<Element*>(data), owner);
}

template <class T>
py::array arrayOwning(std::vector<T>&& values) {
  const auto size = static_cast<py::ssize_t>(values.size());
  return arrayOwning(std::move(values), {size});
}

py::tuple tupleOf(GroupReports&& report) {
  // The (m, 2) shape only fits if a Candidate is exactly two uint64 values with no padding.
  static_assert(sizeof(Candidate) == 2 * sizeof(std::uint64_t));
  const auto candidates = static_cast<py::ssize_t>(report.candidates.size());
  return py::make_tuple(
      arrayOwning(std::move(report.rows)), arrayOwning(std::move(report.positives)),
      arrayOwning(std::move(report.firstNegative)),
      arrayOwning(std::move(report.firstNegativeValue)), arrayOwning(std::move(report.firstNaN)),
      arrayOwning(std::move(report.ends)),
      arrayOwning(std::move(report.candidates), {candidates, 2}), report.keep);
}

// A report's tuple read in place: the view, and the arrays it reads (numpy's own, or a copy where
// one is not a C-contiguous aligned array of its type), which must outlive it.
struct HeldReport {
  // Moving a HeldReport moves the references, not numpy's buffers, so the spans in the view stay
  // valid.
  std::vector<py::object> arrays;
  frontend::GroupReportsView view;
};

template <class T>
std::span<const T> heldVector(const py::handle& value, std::vector<py::object>& arrays) {
  auto array = value.cast<AlignedArray<T>>();
  if (array.ndim() != 1) {
    throw py::value_error("a groups' report holds vectors by group number");
  }
  // The span is taken before the array is moved into the list, since the moved-from handle no
  // longer refers to an array. The buffer itself stays where it is.
  const std::span<const T> values(array.data(), static_cast<std::size_t>(array.size()));
  arrays.push_back(std::move(array));
  return values;
}

// Reads the values in the order in which tupleOf writes them. A change to one of the two needs the
// same change in the other.
HeldReport reportOf(const py::handle& given) {
  const auto values = py::reinterpret_borrow<py::tuple>(given);
  if (values.size() != 8) {
    throw py::value_error("a groups' report is a tuple of 8 values");
  }
  HeldReport held;
  frontend::GroupReportsView& report = held.view;
  report.rows = heldVector<std::uint64_t>(values[0], held.arrays);
  report.positives = heldVector<std::uint64_t>(values[1], held.arrays);
  report.firstNegative = heldVector<std::uint64_t>(values[2], held.arrays);
  report.firstNegativeValue = heldVector<double>(values[3], held.arrays);
  report.firstNaN = heldVector<std::uint64_t>(values[4], held.arrays);
  report.ends = heldVector<std::uint64_t>(values[5], held.arrays);
  auto candidates = values[6].cast<U64Array>();
  // The number of dimensions is tested first, so shape(1) is asked only of a two-dimensional
  // array. A (0, 2) array passes and gives no candidates.
  if (candidates.ndim() != 2 || candidates.shape(1) != 2) {
    throw py::value_error("candidates must be an (m, 2) array of keys and positions");
  }
  // Each row of the C-ordered array is one Candidate, so the span's length is the number of rows:
  // a (4, 2) array of 8 values is read as 4 candidates.
  report.candidates = {reinterpret_cast<const Candidate*>(candidates.data()),
                       static_cast<std::size_t>(candidates.shape(0))};
  held.arrays.push_back(std::move(candidates));
  report.keep = values[7].cast<std::uint64_t>();
  return held;
}

// Takes no rounding or small rule: the size keeps its defaults for those here, and finishGroups
// takes them as arguments. This step watches for no interrupt either.
py::tuple reportGroups(const py::array& weights, const GroupNumbers& group, std::uint64_t groups,
                       std::uint64_t offset, double k, std::optional<double> fraction,
                       std::uint64_t seed) {
  const std::span<const std::int64_t> numbers = spanOf(group);
  const NumpyWeights w = realWeightsOf(weights, numbers.size());
  frontend::GroupSize size;
  size.k = k;
  size.fraction = fraction;
  GroupReports report;
  try {
    const py::gil_scoped_release released;
    report = frontend::reportGroups(w.weights.values, numbers, groups, offset, size, seed);
  } catch (const std::invalid_argument& wrong) {
    // Leaving the try block has already destroyed the GIL release, so the GIL is held when the
    // ValueError is made.
    throw py::value_error(wrong.what());
  }
  return tupleOf(std::move(report));
}

py::tuple combineGroupReports(const py::list& parts, const py::list& mappings, std::uint64_t groups,
                              const py::object& threads) {
  std::vector<HeldReport> held;
  held.reserve(parts.size());
  std::vector<frontend::GroupReportsView> given;
  given.reserve(parts.size());
  for (const py::handle part : parts) {
    // The report is stored before its view is copied, so the arrays are owned by `held` for as
    // long as `given` is used.
    held.push_back(reportOf(part));
    given.push_back(held.back().view);
  }
  std::vector<GroupNumbers> kept;  // the arrays the spans read
  std::vector<std::span<const std::int64_t>> mapping;
  for (const py::handle each : mappings) {
    kept.push_back(each.cast<GroupNumbers>());
    // The span reads the numpy buffer, not the vector's element, so it stays valid when `kept`
    // grows and moves its handles.
    mapping.push_back(spanOf(kept.back()));
  }
  // Read before the GIL is released, since threads is a Python object.
  const std::optional<std::int64_t> count = threadsOf(threads);
  GroupReports all;
  try {
    const py::gil_scoped_release released;
    all = frontend::combineGroupReports(given, mapping, groups, count);
  } catch (const std::invalid_argument& wrong) {
    throw py::value_error(wrong.what());
  }
  return tupleOf(std::move(all));
}

py::tuple finishGroups(const py::tuple& reports, std::uint64_t rows, double k,
                       std::optional<double> fraction, const std::string& rounding,
                       const std::string& small, const py::object& threads,
                       const py::object& groupName, const py::object& rowName) {
  const HeldReport all = reportOf(reports);
  // Carries only the rules of the draw. Weights, group numbers and seed are left unset, as the
  // combined report stands in for the data and the row count is passed separately.
  frontend::GroupRequest rules;
  rules.size = sizeOf(k, fraction, rounding, small);
  rules.threads = threadsOf(threads);
  rules.numbering = frontend::Numbering::ZeroBased;
  ElementNames groupNames(groupName);
  ElementNames rowNames(rowName);
  rules.groupName = groupNames.naming();
  rules.rowName = rowNames.naming();
  return drawn(
      [&](const frontend::InterruptFlag* flag) {
        // The lambda refers to `all` and `rules` by reference, which holds because drawn runs it
        // before this function returns.
        return frontend::finishGroups(all.view, rows, rules, flag);
      },
      groupNames, rowNames);
}

}  // namespace

void addGroupBindings(py::module_& m) {
  m.def(
      "rows_of_fraction",
      [](double fraction, std::uint64_t rows, const std::string& rounding) {
        return frontend::rowsOfFraction(fraction, rows, roundingOf(rounding));
      },
      py::arg("fraction"), py::arg("rows"), py::arg("rounding") = "half_even");
  // Arguments after kw_only must be named, which lets the required seed follow arguments that have
  // defaults.
  m.def("sample_groups", &sampleGroups, py::arg("weights"), py::arg("group"), py::arg("groups"),
        py::arg("k"), py::kw_only(), py::arg("fraction") = py::none(),
        py::arg("rounding") = "half_even", py::arg("small") = "refuse", py::arg("seed"),
        py::arg("threads") = py::none(), py::arg("group_name") = py::none(),
        py::arg("row_name") = py::none());
  m.def("report_groups", &reportGroups, py::arg("weights"), py::arg("group"), py::arg("groups"),
        py::arg("offset"), py::arg("k"), py::kw_only(), py::arg("fraction") = py::none(),
        py::arg("seed"));
  m.def("combine_group_reports", &combineGroupReports, py::arg("parts"), py::arg("mappings"),
        py::arg("groups"), py::arg("threads") = py::none());
  // The defaults for fraction, rounding, small and threads match those of sample_groups, so
  // leaving them out means the same in both ways of drawing.
  m.def("finish_groups", &finishGroups, py::arg("reports"), py::arg("rows"), py::arg("k"),
        py::kw_only(), py::arg("fraction") = py::none(), py::arg("rounding") = "half_even",
        py::arg("small") = "refuse", py::arg("threads") = py::none(),
        py::arg("group_name") = py::none(), py::arg("row_name") = py::none());
}

}  // namespace lotpick::python
