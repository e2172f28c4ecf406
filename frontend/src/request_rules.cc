/*
 * Turns away requests whose options clash with their method, and settles weight shapes and thread
 * counts for the calls that follow. Session::callEach runs misuseOf first, and a request that
 * passes goes on to runKeys or TreeCall. The functions share no state, so they need no lock.
 */
#include "request_rules.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace lotpick::frontend {

Weights Weights::row(std::span<const double> values) { return {values, {1, values.size()}, true}; }

Weights Weights::column(std::span<const double> values) {
  return {values, {values.size(), 1}, true};
}

Weights Weights::shaped(std::span<const double> values, std::vector<std::size_t> dims) {
  return {values, std::move(dims), true};
}

// The values stay empty, so the extents alone carry the shape that hostDims reports.
Weights Weights::notReal(std::vector<std::size_t> dims) { return {{}, std::move(dims), false}; }

std::vector<std::size_t> hostDims(const Weights& weights) {
  if (weights.dims.size() >= 2) {
    return weights.dims;
  }
  return {1, weights.dims.empty() ? weights.values.size() : weights.dims[0]};
}

bool isRealVector(const Weights& weights) {
  std::vector<std::size_t> dims = hostDims(weights);
  // Extents 5, 1, 1 shrink to 5, 1 and pass as a column; 1, 1, 5 keeps three extents and fails,
  // since its last is not 1.
  while (dims.size() > 2 && dims.back() == 1) {
    dims.pop_back();
  }
  return weights.real && dims.size() == 2 && (dims[0] == 1 || dims[1] == 1);
}

// Needs a count that misuseOf accepted: the cap bounds only large values, and a negative one would
// wrap to a huge unsigned number.
unsigned keysThreads(const std::optional<std::int64_t>& threads) {
  // 0 asks the keys library for every core the process may run on.
  return threads ? static_cast<unsigned>(std::min(*threads, kMostThreads)) : 0U;
}

std::string threadsRule() {
  return "a whole number of at least 1 (more than " + std::to_string(kMostThreads) + " count as " +
         std::to_string(kMostThreads) + ")";
}

namespace {

std::string threadsText(std::string_view shown) {
  return "threads must be " + threadsRule() + ", not " + std::string(shown);
}

}  // namespace

Failure threadsRefusal(Misuse misuse, std::string_view shown) {
  Failure failure;
  failure.kind = FailureKind::Misuse;
  failure.misuse = misuse;
  failure.text = threadsText(shown);
  return failure;
}

Failure misuseFailure(Misuse misuse, const Request& request) {
  Failure failure;
  failure.kind = FailureKind::Misuse;
  failure.misuse = misuse;
  switch (misuse) {
    case Misuse::KeysTakeNoStream:
      failure.text =
          "the keys method takes no stream: its row comes from the weights, k and the seed alone";
      break;
    case Misuse::ThreadsOnlyWithKeys:
      failure.text = "threads are for the keys method alone: the tree draws on one thread";
      break;
    case Misuse::TooFewThreads:
      failure.text = threadsText(std::to_string(request.threads.value_or(0)));
      break;
    case Misuse::ThreadsNotWhole:  // never of a Request: threadsRefusal words it
    case Misuse::None:
      break;
  }
  return failure;
}

// The first clash found is the one reported: a tree request with threads of 0 gets
// ThreadsOnlyWithKeys, not TooFewThreads.
std::optional<Failure> misuseOf(const Request& request) {
  if (request.method == Method::Keys &&
      (request.source == Source::Stream || request.source == Source::Replay)) {
    return misuseFailure(Misuse::KeysTakeNoStream, request);
  }
  if (request.method == Method::Tree && request.threads) {
    return misuseFailure(Misuse::ThreadsOnlyWithKeys, request);
  }
  if (request.threads && *request.threads < 1) {
    return misuseFailure(Misuse::TooFewThreads, request);
  }
  return std::nullopt;
}

}  // namespace lotpick::frontend
