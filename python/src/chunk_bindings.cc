#include "chunk_bindings.h"

#include "aligned_array.h"
#include "element_names.h"
#include "numpy_weights.h"
#include "package_error.h"
#include "row_array.h"
#include "threads_value.h"

#include <lotpick/frontend.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace py = pybind11;

namespace lotpick::python {
namespace {

using frontend::ChunkReport;
using keys::Candidate;
// Candidates travel as (m, 2) arrays of uint64: key, element number.
using CandidateArray = AlignedArray<std::uint64_t>;
using PositionArray = AlignedArray<std::uint64_t>;

py::object numberOrNone(const std::optional<std::uint64_t>& number) {
  return number ? py::object(py::int_(*number)) : py::none();
}

// A report as a tuple that pickles: (elements, the first negative weight's number or None, its
// value, the first NaN weight's number or None, the positive weights, the candidates).
py::tuple tupleOf(const ChunkReport& report) {
  CandidateArray candidates(
      {static_cast<py::ssize_t>(report.candidates.size()), static_cast<py::ssize_t>(2)});
  static_assert(sizeof(Candidate) == 2 * sizeof(std::uint64_t));
  std::copy(report.candidates.begin(), report.candidates.end(),
            reinterpret_cast<Candidate*>(candidates.mutable_data()));
  return py::make_tuple(report.elements, numberOrNone(report.firstNegative),
                        report.firstNegativeValue, numberOrNone(report.firstNaN), report.positives,
                        candidates);
}

ChunkReport reportOf(const py::tuple& values) {
  if (values.size() != 6) {
    throw py::value_error("a chunk report is a tuple of 6 values");
  }
  ChunkReport report;
  report.elements = values[0].cast<std::uint64_t>();
  if (!values[1].is_none()) {
    report.firstNegative = values[1].cast<std::uint64_t>();
  }
  report.firstNegativeValue = values[2].cast<double>();
  if (!values[3].is_none()) {
    report.firstNaN = values[3].cast<std::uint64_t>();
  }
  report.positives = values[4].cast<std::uint64_t>();
  const auto candidates = values[5].cast<CandidateArray>();
  if (candidates.ndim() != 2 || candidates.shape(1) != 2) {
    throw py::value_error("candidates must be an (m, 2) array of keys and element numbers");
  }
  const auto* first = reinterpret_cast<const Candidate*>(candidates.data());
  report.candidates.assign(first, first + candidates.shape(0));
  return report;
}

// Weights that are no real numbers get the refusal that an in-memory call of them gives.
void refuseUnlessReal(const NumpyWeights& w, double k, std::uint64_t seed) {
  if (w.weights.real) {
    return;
  }
  frontend::Request request;
  request.weights = w.weights;
  request.k = k;
  request.method = frontend::Method::Keys;
  request.source = frontend::Source::Seed;
  request.seed = seed;
  request.numbering = frontend::Numbering::ZeroBased;
  const frontend::Result result = frontend::Session::process().call(request);
  if (result.failure) {
    raise(*result.failure);
  }
}

py::tuple chunkReport(const py::array& chunk, std::uint64_t offset, double k, std::uint64_t seed,
                      const py::object& threads) {
  const NumpyWeights w = weightsOf(chunk);
  refuseUnlessReal(w, k, seed);
  const std::optional<std::int64_t> count = threadsOf(threads);
  ChunkReport report;
  {
    const py::gil_scoped_release released;
    report = frontend::reportChunk(w.weights.values, offset, k, seed, count);
  }
  return tupleOf(report);
}

// A group of rows: weights[i] is the weight of the row at positions[i] of the frame.
py::tuple groupReport(const py::array& weights, const PositionArray& positions, double k,
                      std::uint64_t seed) {
  const NumpyWeights w = weightsOf(weights);
  refuseUnlessReal(w, k, seed);
  if (positions.ndim() != 1 ||
      static_cast<std::size_t>(positions.size()) != w.weights.values.size()) {
    throw py::value_error("a group's positions must be a vector of one position per weight");
  }
  const std::span<const std::uint64_t> at(positions.data(), w.weights.values.size());
  ChunkReport report;
  {
    const py::gil_scoped_release released;
    report = frontend::reportPositions(w.weights.values, at, k, seed);
  }
  return tupleOf(report);
}

py::tuple combineReports(const py::list& reports, double k, const py::object& threads) {
  std::vector<ChunkReport> given;
  given.reserve(reports.size());
  for (const py::handle report : reports) {
    given.push_back(reportOf(py::reinterpret_borrow<py::tuple>(report)));
  }
  const std::optional<std::int64_t> count = threadsOf(threads);
  ChunkReport combined;
  {
    const py::gil_scoped_release released;
    combined = frontend::combineReports(given, k, count);
  }
  return tupleOf(combined);
}

py::array_t<std::int64_t> finishReports(const py::tuple& report, double k,
                                        const py::object& threads, const py::object& elementName) {
  const ChunkReport all = reportOf(report);
  const std::optional<std::int64_t> count = threadsOf(threads);
  ElementNames names(elementName);
  frontend::Result result;
  {
    const py::gil_scoped_release released;
    result = frontend::finishReports(all, k, count, frontend::Numbering::ZeroBased, names.naming());
  }
  names.raiseIfFailed();
  return rowOrRaise(std::move(result));
}

py::array_t<std::int64_t> finishGroup(const py::tuple& report, std::uint64_t firstPosition,
                                      std::uint64_t rows, double k, const py::object& threads) {
  const ChunkReport group = reportOf(report);
  const std::optional<std::int64_t> count = threadsOf(threads);
  frontend::Result result;
  {
    const py::gil_scoped_release released;
    result =
        frontend::finishGroup(group, firstPosition, rows, k, count, frontend::Numbering::ZeroBased);
  }
  return rowOrRaise(std::move(result));
}

// The length of the row of n weights of the probe's dtype, known before any chunk is read: the
// refusals that the weights' type, k and n alone decide come first, and are raised here, as the
// finish of a report that covers n weights and read none gives them. Past them k is a valid count
// of at most n, and the row has k elements (none for k = 0, the one element for n = 1).
std::uint64_t chunkedSampleSize(const py::array& probe, double k, std::uint64_t n,
                                const py::object& threads) {
  frontend::Request options;
  options.method = frontend::Method::Keys;
  options.source = frontend::Source::Seed;
  options.threads = threadsOf(threads);
  if (const std::optional<frontend::Failure> misuse = frontend::misuseOf(options)) {
    raise(*misuse);
  }
  refuseUnlessReal(weightsOf(probe), k, 0);
  ChunkReport none;
  none.elements = n;
  const frontend::Result result =
      frontend::finishReports(none, k, options.threads, frontend::Numbering::ZeroBased);
  if (!result.failure) {
    return result.row.indices.size();
  }
  if (result.failure->errorKind == kinds::ErrorKind::PosWeights) {
    return static_cast<std::uint64_t>(k);
  }
  raise(*result.failure);
}

}  // namespace

void addChunkBindings(py::module_& m) {
  m.def("chunk_report", &chunkReport, py::arg("chunk"), py::arg("offset"), py::arg("k"),
        py::arg("seed"), py::arg("threads"));
  m.def("group_report", &groupReport, py::arg("weights"), py::arg("positions"), py::arg("k"),
        py::arg("seed"));
  m.def("combine_reports", &combineReports, py::arg("reports"), py::arg("k"), py::arg("threads"));
  m.def("finish_reports", &finishReports, py::arg("report"), py::arg("k"), py::arg("threads"),
        py::arg("element_name") = py::none());
  m.def("finish_group", &finishGroup, py::arg("report"), py::arg("first_position"), py::arg("rows"),
        py::arg("k"), py::arg("threads"));
  m.def("chunked_sample_size", &chunkedSampleSize, py::arg("probe"), py::arg("k"), py::arg("n"),
        py::arg("threads"));
}

}  // namespace lotpick::python
