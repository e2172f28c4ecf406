#include "keys_bindings.h"

#include "host_session.h"
#include "module/errors/error_of_kind.h"
#include "module/errors/msg_id_error.h"
#include "package_error.h"

#include <hostrandom/randstream.h>
#include <lotpick/keys.h>
#include <pybind11/numpy.h>
#include <tarvo/lotpick/messages.h>

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

namespace py = pybind11;

namespace lotpick::python {
namespace {

using keys::Candidate;
// Candidates travel as (m, 2) arrays of uint64: key, element number.
using CandidateArray = py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>;
using Weights = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Runs `body` with the GIL released; a refusal (the keys method's, or the module's error class)
// becomes the package's exception of the same identifier once the GIL is back, as the module's
// errors do. Given the call's weights and k, a refusal that names no value gets the line that
// names them.
template <class Body>
void released(Body&& body, const py::object& weights = py::none(),
              const py::object& k = py::none()) {
  std::exception_ptr error;
  {
    const py::gil_scoped_release unlocked;
    try {
      body();
    } catch (const keys::Refusal& refusal) {
      error = moduleErrorOf(refusal.kind());
    } catch (...) {
      error = std::current_exception();
    }
  }
  if (error) {
    setPackageError(error, weights, k);
    throw py::error_already_set();
  }
}

// The weights as n contiguous doubles (float64 data as it is, other real dtypes converted by
// numpy's rules). Refuses with InputWType what the module refuses: complex, text, object and
// other dtypes, and arrays that are not vectors: as for a host array, extents of 1 past the
// second are dropped, and what is left must have one row or one column.
Weights weightsOf(const py::array& weights) {
  // numpy's one-letter kind, read as Python reads it (dtype::kind() trips -Wnull-dereference).
  const char kind = weights.dtype().attr("kind").cast<std::string>().at(0);
  const bool real = kind == 'f' || kind == 'i' || kind == 'u' || kind == 'b';
  py::ssize_t dims = weights.ndim();
  while (dims > 2 && weights.shape(dims - 1) == 1) {
    --dims;
  }
  const bool vector = dims <= 1 || (dims == 2 && (weights.shape(0) == 1 || weights.shape(1) == 1));
  if (!real || !vector) {
    throw fl::except::Exception<tarvo::lotpick::InputWType, std::exception, void>({});
  }
  return Weights::ensure(weights);
}

std::span<const double> spanOf(const Weights& w) {
  return {w.data(), static_cast<std::size_t>(w.size())};
}

std::span<const Candidate> candidatesOf(const CandidateArray& candidates) {
  if (candidates.ndim() != 2 || candidates.shape(1) != 2) {
    throw py::value_error("candidates must be an (m, 2) array of keys and element numbers");
  }
  static_assert(sizeof(Candidate) == 2 * sizeof(std::uint64_t));
  return {reinterpret_cast<const Candidate*>(candidates.data()),
          static_cast<std::size_t>(candidates.shape(0))};
}

CandidateArray arrayOf(const std::vector<Candidate>& candidates) {
  CandidateArray out({static_cast<py::ssize_t>(candidates.size()), py::ssize_t{2}});
  std::copy(candidates.begin(), candidates.end(), reinterpret_cast<Candidate*>(out.mutable_data()));
  return out;
}

py::array_t<std::int64_t> sample(const py::array& weights, double k, std::uint64_t seed,
                                 unsigned threads) {
  const Weights w = weightsOf(weights);
  std::uint64_t count = 0;
  const py::float_ size(k);
  released([&] { count = keys::sampleSizeOf(k, spanOf(w).size()); }, weights, size);
  py::array_t<std::int64_t> row(static_cast<py::ssize_t>(count));
  std::int64_t* out = row.mutable_data();
  released([&] { keys::sampleByKeys(spanOf(w), seed, threads, {out, count}); }, weights, size);
  return row;
}

// A seed for the keys method from the host's default stream: 52 bits of each of two variates (a
// variate is ((x >> 12) + 0.5) * 2^-52 of a 64-bit output x), so the default stream's seed, which
// default_seed() reports, fixes it.
std::uint64_t seedFromDefaultStream() {
  double variates[2] = {0.0, 0.0};
  {
    const py::gil_scoped_release unlocked;
    withHost([&] {
      pqRandu(variates, 2);
      return true;
    });
  }
  constexpr std::uint64_t kLow52 = (std::uint64_t{1} << 52) - 1;
  const auto high = static_cast<std::uint64_t>(variates[0] * 0x1p52) & kLow52;
  const auto low = static_cast<std::uint64_t>(variates[1] * 0x1p52) & kLow52;
  return (high << 12) ^ low;
}

CandidateArray smallest(const py::array& chunk, std::uint64_t offset, std::uint64_t k,
                        std::uint64_t seed, unsigned threads) {
  const Weights w = weightsOf(chunk);
  std::vector<Candidate> candidates;
  released([&] { candidates = keys::smallestKeys(spanOf(w), offset, k, seed, threads); });
  return arrayOf(candidates);
}

CandidateArray smallestOf(const CandidateArray& candidates, std::uint64_t k, unsigned threads) {
  const std::span<const Candidate> given = candidatesOf(candidates);
  std::vector<Candidate> kept;
  released([&] { kept = keys::smallestOf(given, k, threads); });
  return arrayOf(kept);
}

py::array_t<std::int64_t> merge(const CandidateArray& candidates, std::uint64_t k,
                                unsigned threads) {
  const std::span<const Candidate> given = candidatesOf(candidates);
  std::vector<std::int64_t> row;
  released([&] { row = keys::mergeSmallest(given, k, threads); });
  py::array_t<std::int64_t> out(static_cast<py::ssize_t>(row.size()));
  std::copy(row.begin(), row.end(), out.mutable_data());
  return out;
}

}  // namespace

void addKeysBindings(py::module_& m) {
  m.def("keys_sample", &sample, py::arg("weights"), py::arg("k"), py::arg("seed"),
        py::arg("threads"));
  m.def("keys_seed", &seedFromDefaultStream);
  m.def(
      "keys_size",
      [](double k, std::uint64_t n) {
        std::uint64_t size = 0;
        released([&] { size = keys::sampleSizeOf(k, n); });
        return size;
      },
      py::arg("k"), py::arg("n"));
  m.def("keys_smallest", &smallest, py::arg("chunk"), py::arg("offset"), py::arg("k"),
        py::arg("seed"), py::arg("threads"));
  m.def("keys_smallest_of", &smallestOf, py::arg("candidates"), py::arg("k"), py::arg("threads"));
  m.def("keys_merge", &merge, py::arg("candidates"), py::arg("k"), py::arg("threads"));
}

}  // namespace lotpick::python
