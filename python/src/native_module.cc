// lotpick._native: the host front end that the Python package wraps. It makes host arrays from
// numpy arrays, calls the plug-in through its entry point as the command does, and hands the row
// back as a numpy array. The package's Python code gives it its public face.
#include "host_session.h"
#include "keys_bindings.h"
#include "numpy_to_host.h"
#include "package_error.h"
#include "sigint_watch.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <zelhost/call.h>
#include <zelhost/streams.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace lotpick::python {
namespace {

// The row, now 0-based int64, becomes the numpy array's memory: the array owns the host array.
py::array_t<std::int64_t> handOver(zel::host::ArrayPtr row) {
  const std::span<std::byte> bytes = zel::host::bytesOf(row.get());
  const auto count = static_cast<py::ssize_t>(bytes.size() / sizeof(std::int64_t));
  auto* data = reinterpret_cast<std::int64_t*>(bytes.data());
  const py::capsule owner(
      row.release(), [](void* array) { zel::host::ArrayDeleter{}(static_cast<vxArray*>(array)); });
  return {{count}, {static_cast<py::ssize_t>(sizeof(std::int64_t))}, data, owner};
}

// A sample size that is a Python float goes as a double scalar; anything else as toHostArray
// makes it of its own dtype.
zel::host::ArrayPtr sampleSize(const py::object& k) {
  if (py::isinstance<py::float_>(k)) {
    return zel::host::makeDoubleScalar(k.cast<double>());
  }
  return toHostArray(py::array::ensure(k), RealData::AsGiven);
}

py::array_t<std::int64_t> call(const py::array& weights, const py::object& k,
                               std::optional<std::uint64_t> streamId, int outputCount) {
  const zel::host::ArrayPtr w = toHostArray(weights, RealData::ToDouble);
  const zel::host::ArrayPtr size = sampleSize(k);
  CallResult result;
  SigintWatch sigint;
  {
    const py::gil_scoped_release released;
    result = callPlugin(outputCount, w.get(), size.get(), streamId, sigint.flag());
  }
  sigint.passOn(result.error);
  if (result.error) {
    setPackageError(result.error, weights, k);
    throw py::error_already_set();
  }
  return handOver(std::move(result.row));
}

// Runs a host operation with the GIL released and the host lock held; a host error is thrown on
// once the GIL is back, for the translator to make it the package's exception.
template <class Body>
auto onHost(Body&& body) {
  std::exception_ptr error;
  {
    const py::gil_scoped_release released;
    try {
      return withHost(body);
    } catch (...) {
      error = std::current_exception();
    }
  }
  std::rethrow_exception(error);
}

}  // namespace
}  // namespace lotpick::python

PYBIND11_MODULE(_native, m) {
  using namespace lotpick::python;
  m.doc() = "The host front end behind lotpick: not meant to be used directly.";
  rememberMainThread();
  // Every host error that leaves a binding (a host operation, making the host's copy of the
  // weights, a refusal of the keys library) becomes the package's exception as a call's does.
  // The translator is local to this module: an exception that another extension's function
  // throws (a std::bad_alloc, say) arrives as that extension meant, not as the package's.
  // pybind11's translators take the exception_ptr by value.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  py::register_local_exception_translator([](std::exception_ptr error) {
    if (error) {
      setPackageError(error);
    }
  });
  m.def(
      "load",
      [](const std::string& path) {
        onHost([&] {
          loadPlugin(path);
          return true;
        });
      },
      py::arg("path"));
  m.def("call", &call, py::arg("weights"), py::arg("k"), py::arg("stream_id"),
        py::arg("output_count") = 1);
  m.def(
      "new_stream",
      [](std::uint64_t seed) {
        return onHost(
            [&] { return zel::host::registerStream(zel::host::makeMersenneStream(seed)); });
      },
      py::arg("seed"));
  m.def(
      "new_replay_stream",
      [](const py::array_t<double, py::array::c_style | py::array::forcecast>& variates) {
        std::vector<double> values(variates.data(), variates.data() + variates.size());
        return onHost([&] {
          return zel::host::registerStream(zel::host::makeReplayStream(std::move(values)));
        });
      },
      py::arg("variates"));
  m.def(
      "remove_stream",
      [](std::uint64_t id) { return onHost([&] { return zel::host::removeStream(id); }); },
      py::arg("id"));
  m.def(
      "reseed_default_stream",
      [](std::uint64_t seed) {
        onHost([&] {
          zel::host::reseedDefaultStream(seed);
          return true;
        });
      },
      py::arg("seed"));
  m.def("release_memory", [] {
    onHost([] {
      zel::host::releaseScratchMemory();
      return true;
    });
  });
  // Around os.fork: the host is held across the fork, so that the child gets it with no call
  // running and the lock free (see lotpick._fork).
  m.def("hold_host_for_fork", [] {
    const py::gil_scoped_release released;
    hostLock().lock();
  });
  m.def("free_host_after_fork", [] { hostLock().unlock(); });
  addKeysBindings(m);
}
