#include "chunk_bindings.h"

#include "aligned_array.h"
#include "element_names.h"
#include "numpy_weights.h"
#include "package_error.h"
#include "row_array.h"
#include "threads_value.h"

#include <lotpick/frontend.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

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
CandidateArray candidateArray(std::span<const Candidate> candidates);

py::tuple tupleOf(const ChunkReport& report) {
  return py::make_tuple(report.elements, numberOrNone(report.firstNegative),
                        report.firstNegativeValue, numberOrNone(report.firstNaN), report.positives,
                        candidateArray(report.candidates));
}

// A report's facts, without its candidates.
ChunkReport factsOf(const py::tuple& values) {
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
  return report;
}

// An (m, 2) array of keys and element numbers, as candidates where it lies: valid while `array`
// lives.
std::span<const Candidate> candidatesIn(const CandidateArray& array) {
  if (array.ndim() != 2 || array.shape(1) != 2) {
    throw py::value_error("candidates must be an (m, 2) array of keys and element numbers");
  }
  return {reinterpret_cast<const Candidate*>(array.data()),
          static_cast<std::size_t>(array.shape(0))};
}

ChunkReport reportOf(const py::tuple& values) {
  ChunkReport report = factsOf(values);
  const auto candidates = values[5].cast<CandidateArray>();
  const std::span<const Candidate> given = candidatesIn(candidates);
  report.candidates.assign(given.begin(), given.end());
  return report;
}

CandidateArray candidateArray(std::span<const Candidate> candidates) {
  CandidateArray array({static_cast<py::ssize_t>(candidates.size()), static_cast<py::ssize_t>(2)});
  static_assert(sizeof(Candidate) == 2 * sizeof(std::uint64_t));
  std::copy(candidates.begin(), candidates.end(),
            reinterpret_cast<Candidate*>(array.mutable_data()));
  return array;
}

// Several reports' runs of candidates, each where its array lies, and their facts combined.
struct GivenRuns {
  std::vector<CandidateArray> arrays;  // keeps the runs alive
  std::vector<std::span<const Candidate>> runs;
  ChunkReport facts;
};

GivenRuns runsOf(const py::list& reports) {
  GivenRuns given;
  std::vector<ChunkReport> facts;
  for (const py::handle item : reports) {
    const auto report = py::reinterpret_borrow<py::tuple>(item);
    facts.push_back(factsOf(report));
    given.arrays.push_back(report[5].cast<CandidateArray>());
    given.runs.push_back(candidatesIn(given.arrays.back()));
  }
  given.facts = frontend::combineFacts(facts);
  return given;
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

// A sample of the chunk's keys: (its keys as uint64, the elements sampled, the chunk's elements).
py::tuple sampleKeys(const py::array& chunk, std::uint64_t offset, std::uint64_t seed,
                     std::uint64_t every) {
  const NumpyWeights w = weightsOf(chunk);
  refuseUnlessReal(w, 0.0, seed);
  keys::KeySample sample;
  {
    const py::gil_scoped_release released;
    sample = keys::sampleKeys(w.weights.values, offset, seed, std::max<std::uint64_t>(every, 1));
  }
  AlignedArray<std::uint64_t> sampled(static_cast<py::ssize_t>(sample.keys.size()));
  std::copy(sample.keys.begin(), sample.keys.end(), sampled.mutable_data());
  return py::make_tuple(sampled, sample.sampled, sample.elements);
}

// The bound of each target over the samples (sample_keys' tuples).
std::vector<std::uint64_t> boundsOfSamples(const py::list& samples,
                                           const std::vector<std::uint64_t>& targets) {
  std::vector<keys::KeySample> given;
  for (const py::handle item : samples) {
    const auto sample = py::reinterpret_borrow<py::tuple>(item);
    const auto sampled = sample[0].cast<AlignedArray<std::uint64_t>>();
    given.push_back({std::vector<std::uint64_t>(sampled.data(), sampled.data() + sampled.size()),
                     sample[1].cast<std::uint64_t>(), sample[2].cast<std::uint64_t>()});
  }
  const py::gil_scoped_release released;
  return keys::boundsOfSamples(given, targets);
}

// The chunk's report of its keys in [from, atMost], and the count of its keys below `from`.
py::tuple chunkBetween(const py::array& chunk, std::uint64_t offset, std::uint64_t from,
                       std::uint64_t atMost, std::uint64_t seed, const py::object& threads) {
  const NumpyWeights w = weightsOf(chunk);
  refuseUnlessReal(w, 0.0, seed);
  const std::optional<std::int64_t> count = threadsOf(threads);
  ChunkReport report;
  {
    const py::gil_scoped_release released;
    report = frontend::reportBetween(w.weights.values, offset, from, atMost, seed, count);
  }
  return py::make_tuple(tupleOf(report), report.below);
}

// The reports as one: their facts, and the `keep` smallest of their runs merged, in order.
py::tuple mergeRuns(const py::list& reports, double keep, const py::object& threads) {
  const GivenRuns given = runsOf(reports);
  const std::optional<std::int64_t> count = threadsOf(threads);
  ChunkReport merged = given.facts;
  {
    const py::gil_scoped_release released;
    merged.candidates = frontend::mergeRuns(given.runs, keep, count);
  }
  return tupleOf(merged);
}

py::array_t<std::int64_t> finishRuns(const py::list& reports, double k, const py::object& threads,
                                     const py::object& elementName) {
  const GivenRuns given = runsOf(reports);
  const std::optional<std::int64_t> count = threadsOf(threads);
  ElementNames names(elementName);
  frontend::Result result;
  {
    const py::gil_scoped_release released;
    result = frontend::finishRuns(given.facts, given.runs, k, count, frontend::Numbering::ZeroBased,
                                  names.naming());
  }
  names.raiseIfFailed();
  return rowOrRaise(std::move(result));
}

// Raises the refusal that finish_runs would raise for the reports' facts, if any.
void refuseReports(const py::list& reports, double k, const py::object& elementName) {
  const GivenRuns given = runsOf(reports);
  ElementNames names(elementName);
  std::optional<frontend::Failure> failure;
  {
    const py::gil_scoped_release released;
    failure =
        frontend::refusalOfFacts(given.facts, k, frontend::Numbering::ZeroBased, names.naming());
  }
  names.raiseIfFailed();
  if (failure) {
    raise(*failure);
  }
}

// The element numbers of ranks skip .. skip + count - 1 of the runs (each an (m, 2) array of
// candidates in increasing order) together.
py::array_t<std::int64_t> runRanks(const py::list& runs, std::uint64_t skip, std::uint64_t count,
                                   const py::object& threads) {
  std::vector<CandidateArray> arrays;
  std::vector<std::span<const Candidate>> given;
  for (const py::handle run : runs) {
    arrays.push_back(py::reinterpret_borrow<py::object>(run).cast<CandidateArray>());
    given.push_back(candidatesIn(arrays.back()));
  }
  const std::optional<std::int64_t> threadCount = threadsOf(threads);
  std::vector<std::int64_t> row;
  {
    const py::gil_scoped_release released;
    row = frontend::runRanks(given, skip, count, threadCount);
  }
  py::array_t<std::int64_t> out(static_cast<py::ssize_t>(row.size()));
  std::copy(row.begin(), row.end(), out.mutable_data());
  return out;
}

// For each of the candidates `at` ((p, 2), in any order), how many of the run's (an (m, 2) array
// in increasing order) lie below it.
py::array_t<std::uint64_t> countsBelow(const CandidateArray& run, const CandidateArray& at) {
  const std::span<const Candidate> sorted = candidatesIn(run);
  const std::span<const Candidate> points = candidatesIn(at);
  py::array_t<std::uint64_t> counts(static_cast<py::ssize_t>(points.size()));
  std::uint64_t* out = counts.mutable_data();
  for (std::size_t i = 0; i < points.size(); ++i) {
    out[i] = static_cast<std::uint64_t>(std::lower_bound(sorted.begin(), sorted.end(), points[i]) -
                                        sorted.begin());
  }
  return counts;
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
  m.def("sample_keys", &sampleKeys, py::arg("chunk"), py::arg("offset"), py::arg("seed"),
        py::arg("every"));
  m.def("bounds_of_samples", &boundsOfSamples, py::arg("samples"), py::arg("targets"));
  m.def("chunk_between", &chunkBetween, py::arg("chunk"), py::arg("offset"), py::arg("low"),
        py::arg("high"), py::arg("seed"), py::arg("threads"));
  m.def("merge_runs", &mergeRuns, py::arg("reports"), py::arg("keep"), py::arg("threads"));
  m.def("finish_runs", &finishRuns, py::arg("reports"), py::arg("k"), py::arg("threads"),
        py::arg("element_name") = py::none());
  m.def("refuse_reports", &refuseReports, py::arg("reports"), py::arg("k"),
        py::arg("element_name") = py::none());
  m.def("run_ranks", &runRanks, py::arg("runs"), py::arg("skip"), py::arg("count"),
        py::arg("threads"));
  m.def("counts_below", &countsBelow, py::arg("run"), py::arg("at"));
  m.def("chunked_sample_size", &chunkedSampleSize, py::arg("probe"), py::arg("k"), py::arg("n"),
        py::arg("threads"));
}

}  // namespace lotpick::python
