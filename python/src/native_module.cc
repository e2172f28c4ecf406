// lotpick._native: the package's converter between numpy and the front-end core. It turns numpy
// values into a Request, hands it to the process's Session with the GIL released, and turns the
// Result into an int64 array or the package's exception. The package's Python code gives it its
// public face.
#include "aligned_array.h"
#include "chunk_bindings.h"
#include "element_names.h"
#include "group_bindings.h"
#include "numpy_weights.h"
#include "package_error.h"
#include "row_array.h"
#include "sigint_watch.h"
#include "threads_value.h"

#include <lotpick/frontend.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace lotpick::python {
namespace {

using frontend::Session;

frontend::Method methodOf(const std::string& name) {
  if (name == "tree") {
    return frontend::Method::Tree;
  }
  if (name == "keys") {
    return frontend::Method::Keys;
  }
  throw py::value_error("method must be 'tree' or 'keys', not '" + name + "'");
}

// The tree refuses more weights than this by their count alone, before it reads one, so an
// array that large that cannot be read in place is not converted for it.
constexpr py::ssize_t kLargestTreeCall = py::ssize_t{1} << 31;

py::array_t<std::int64_t> call(const py::array& weights, double k, const std::string& method,
                               std::optional<std::uint64_t> seed,
                               std::optional<std::uint64_t> streamId, const py::object& threads,
                               int outputCount, const py::object& elementName) {
  frontend::Request request;
  request.method = methodOf(method);
  const NumpyWeights w = weightsOf(
      weights, request.method == frontend::Method::Keys || weights.size() <= kLargestTreeCall);
  request.weights = w.weights;
  request.k = k;
  if (streamId) {
    request.source = frontend::Source::Stream;
    request.streamId = *streamId;
  } else if (seed) {
    request.source = frontend::Source::Seed;
    request.seed = *seed;
  }
  request.threads = threadsOf(threads);
  request.outputCount = outputCount;
  request.numbering = frontend::Numbering::ZeroBased;
  ElementNames names(elementName);
  request.elementName = names.naming();

  frontend::Result result;
  SigintWatch sigint;
  // A SIGINT that Python's handler took just before the watch began would otherwise wait for the
  // call's end: acted on here, it ends the call before it starts.
  if (PyErr_CheckSignals() != 0) {
    throw py::error_already_set();
  }
  {
    const py::gil_scoped_release released;
    result = Session::process().call(request, sigint.flag());
  }
  sigint.passOn(result);
  names.raiseIfFailed();
  return rowOrRaise(std::move(result));
}

// Runs a session operation with the GIL released; an error that leaves it is thrown on once the
// GIL is back, for the translator to make it the package's exception.
template <class Body>
auto released(Body&& body) {
  const py::gil_scoped_release unlocked;
  return body(Session::process());
}

}  // namespace
}  // namespace lotpick::python

PYBIND11_MODULE(_native, m) {
  using namespace lotpick::python;
  m.doc() =
      "The converter between numpy and lotpick's front-end core: not meant to be used "
      "directly.";
  rememberMainThread();
  // Every error that leaves one of these functions (a stream made or removed, the copy of the
  // weights) becomes the package's exception as a call's failure does. The translator is local
  // to this module: an exception that another extension's function throws (a std::bad_alloc,
  // say) arrives as that extension meant, not as the package's.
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
        const auto failed = released([&](Session& session) { return session.load(path); });
        if (failed) {
          raise(*failed);
        }
      },
      py::arg("path"));
  m.def("call", &call, py::arg("weights"), py::arg("k"), py::kw_only(), py::arg("method") = "tree",
        py::arg("seed") = py::none(), py::arg("stream_id") = py::none(),
        py::arg("threads") = py::none(), py::arg("output_count") = 1,
        py::arg("element_name") = py::none());
  m.def("refuse_threads", &refuseThreads, py::arg("shown"));
  m.def(
      "new_stream",
      [](std::uint64_t seed) {
        return released([&](Session& session) { return session.newStream(seed); });
      },
      py::arg("seed"));
  m.def(
      "new_replay_stream",
      [](const AlignedArray<double>& variates) {
        std::vector<double> values(variates.data(), variates.data() + variates.size());
        return released(
            [&](Session& session) { return session.newReplayStream(std::move(values)); });
      },
      py::arg("variates"));
  m.def(
      "remove_stream",
      [](std::uint64_t id) {
        return released([&](Session& session) { return session.removeStream(id); });
      },
      py::arg("id"));
  m.def(
      "reseed_default_stream",
      [](std::uint64_t seed) {
        released([&](Session& session) { session.reseedDefaultStream(seed); });
      },
      py::arg("seed"));
  m.def("seed_from_default_stream",
        [] { return released([](Session& session) { return session.seedFromDefaultStream(); }); });
  m.def("release_memory", [] { released([](Session& session) { session.releaseMemory(); }); });
  // Around os.fork: the host is held across the fork, so that the child gets it with no call
  // running and the lock free (see lotpick._fork).
  m.def("hold_host_for_fork", [] { released([](Session& session) { session.holdForFork(); }); });
  m.def("free_host_after_fork", [] { Session::process().releaseAfterFork(); });
  addChunkBindings(m);
  addGroupBindings(m);
}
