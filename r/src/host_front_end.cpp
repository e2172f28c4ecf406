// The R package's front end: it turns R's values into a request of lotpick's front-end core and
// the core's result into R's row or a description of the failure, and decides nothing else. The
// failure goes back to the R code as a list, never raised from here, so that R builds its
// condition with no C++ frame in between.
//
// Ctrl-C: R's SIGINT handler only marks an interrupt as pending, to be acted on when R next
// checks; a call runs no R code, so it would finish first and the interrupt fire later, wherever
// R happens to be then (after the caller's tryCatch, for instance). Instead, while a call runs,
// the core's watch takes SIGINT and sets the flag that the call checks, so the call ends at its
// next check (the tree's next fill of variates, the keys' next block); then the front end raises
// R's own interrupt before it returns to R.
#include <Rcpp.h>
#include <lotpick/frontend.h>

#include "r_values.h"

#include <cstdint>
#include <optional>
#include <string>

namespace fe = lotpick::frontend;
namespace lr = lotpick::r;

namespace {

SEXP drawn(SEXP w, SEXP k, const std::string& method, SEXP seed, SEXP streamId, SEXP threads,
           SEXP elementName, const fe::InterruptFlag* interrupt) {
  fe::Request request;
  // Like the core's checks of the options, before the weights are read.
  if (const std::optional<fe::Failure> refused = lr::threadsInto(threads, request.threads)) {
    return lr::failureOf(*refused);
  }
  lr::RWeights weights;
  lr::readWeights(w, weights);
  if (elementName != R_NilValue) {
    request.elementName = lr::namedBy(Rcpp::Function(elementName));
  }
  if (weights.firstNA >= 0) {
    const auto first = static_cast<std::uint64_t>(weights.firstNA);
    return lr::missingWeight(request.elementName ? request.elementName(first)
                                                 : "element " + std::to_string(first + 1));
  }
  request.weights = weights.weights;
  request.k = lr::sizeOf(k);
  request.method = method == "keys" ? fe::Method::Keys : fe::Method::Tree;
  if (streamId != R_NilValue) {
    request.source = fe::Source::Stream;
    request.streamId = lr::parsedId(Rcpp::as<std::string>(streamId));
  } else {
    request.source = fe::Source::Seed;
    request.seed = lr::parsedId(Rcpp::as<std::string>(seed));
  }
  request.numbering = fe::Numbering::OneBased;
  const fe::Result result = fe::Session::process().call(request, interrupt);
  if (result.failure) {
    return lr::failureOf(*result.failure);
  }
  return Rcpp::List::create(Rcpp::Named("row") = lr::indicesOf(result.row.indices, Rf_xlength(w)));
}

}  // namespace

// Loads the plug-in (once: later calls keep the first one). Returns NULL or the failure.
// [[Rcpp::export(.lotpick_load, rng = false)]]
SEXP lotpickLoad(const std::string& path) {
  const std::optional<fe::Failure> failed = fe::Session::process().load(path);
  return failed ? SEXP(lr::failureOf(*failed)) : R_NilValue;
}

// A seed from R's generator, as a decimal string, for a call or a stream without a seed: two
// outputs of R's generator, 32 bits each (R's uniforms carry 32 random bits).
// [[Rcpp::export(.lotpick_seed_from_r)]]
std::string lotpickSeedFromR() {
  const Rcpp::RNGScope scope;
  const auto high = static_cast<std::uint64_t>(unif_rand() * 4294967296.0);
  const auto low = static_cast<std::uint64_t>(unif_rand() * 4294967296.0);
  return std::to_string((high << 32U) | low);
}

// Registers a stream seeded with `seed` (a decimal string) and returns its id as one.
// [[Rcpp::export(.lotpick_new_stream, rng = false)]]
std::string lotpickNewStream(const std::string& seed) {
  return std::to_string(fe::Session::process().newStream(lr::parsedId(seed)));
}

// A mark of this process for a stream to carry: R saves an external pointer as a null one, so a
// stream restored by readRDS, or received by another R process, is known by a null mark.
// [[Rcpp::export(.lotpick_process_mark, rng = false)]]
SEXP lotpickProcessMark() {
  static int mark = 0;
  return R_MakeExternalPtr(&mark, R_NilValue, R_NilValue);
}

// [[Rcpp::export(.lotpick_is_of_this_process, rng = false)]]
bool lotpickIsOfThisProcess(SEXP mark) {
  return TYPEOF(mark) == EXTPTRSXP && R_ExternalPtrAddr(mark) != nullptr;
}

// [[Rcpp::export(.lotpick_remove_stream, rng = false)]]
bool lotpickRemoveStream(const std::string& id) {
  return fe::Session::process().removeStream(lr::parsedId(id));
}

// One draw: `method` "tree" or "keys", and either `seed` (a decimal string) or `streamId` (one,
// or NULL); `threads` as given; `elementName` NULL, or an R function that names an element
// (0-based) in a refusal, as a frame's row. Returns list(row = indices) or the failure; a
// Ctrl-C during the call ends it with R's interrupt.
// [[Rcpp::export(.lotpick_draw, rng = false)]]
SEXP lotpickDraw(SEXP w, SEXP k, const std::string& method, SEXP seed, SEXP streamId, SEXP threads,
                 SEXP elementName) {
  return lr::interruptible([&](const fe::InterruptFlag* interrupt) -> SEXP {
    return drawn(w, k, method, seed, streamId, threads, elementName, interrupt);
  });
}

// Gives back the memory that the host and the keys method keep between calls.
// [[Rcpp::export(.lotpick_release_memory, rng = false)]]
void lotpickReleaseMemory() { fe::Session::process().releaseMemory(); }
