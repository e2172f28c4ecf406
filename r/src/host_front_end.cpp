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

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fe = lotpick::frontend;

namespace {

// A failure as the R code turns it into a condition: its kind, identifier, text and detail line
// (NA when empty), the misuse it is (or NA) and a host standard error's number (or NA).
Rcpp::List failureList(const char* kind, const std::string& identifier, const std::string& text,
                       const std::string& detail = {}, const std::string& misuse = {},
                       int number = NA_INTEGER) {
  const auto orNA = [](const std::string& value) {
    return value.empty() ? Rcpp::CharacterVector::create(NA_STRING)
                         : Rcpp::CharacterVector::create(value);
  };
  return Rcpp::List::create(Rcpp::Named("kind") = kind,
                            Rcpp::Named("identifier") = orNA(identifier),
                            Rcpp::Named("message") = text, Rcpp::Named("detail") = orNA(detail),
                            Rcpp::Named("misuse") = orNA(misuse), Rcpp::Named("number") = number);
}

const char* kindName(fe::FailureKind kind) {
  switch (kind) {
    case fe::FailureKind::Refused:
      return "refused";
    case fe::FailureKind::Misuse:
      return "misuse";
    case fe::FailureKind::StreamGone:
      return "stream_gone";
    case fe::FailureKind::StandardError:
      return "standard";
    case fe::FailureKind::ReplayExhausted:
      return "replay_exhausted";
    case fe::FailureKind::Interrupted:
      return "interrupted";
    case fe::FailureKind::OutOfMemory:
      return "out_of_memory";
    default:
      return "host";
  }
}

const char* misuseName(fe::Misuse misuse) {
  switch (misuse) {
    case fe::Misuse::KeysTakeNoStream:
      return "keys_take_no_stream";
    case fe::Misuse::ThreadsOnlyWithKeys:
      return "threads_only_with_keys";
    case fe::Misuse::TooFewThreads:
      return "too_few_threads";
    case fe::Misuse::ThreadsNotWhole:
      return "threads_not_whole";
    default:
      return "";
  }
}

Rcpp::List failureOf(const fe::Failure& failure) {
  return failureList(kindName(failure.kind), failure.identifier, failure.text, failure.detail,
                     misuseName(failure.misuse),
                     failure.kind == fe::FailureKind::StandardError ? failure.number : NA_INTEGER);
}

// R's NA as a missing value, which R's own samplers refuse before they look at anything else, as
// the package does; it names the first one. A NaN is a number, judged by the core.
Rcpp::List missingWeight(R_xlen_t element) {
  return failureList("na_weight", "",
                     "the weights must not be NA (element " + std::to_string(element + 1) + " is)");
}

// The weights as the core reads them: a double vector in place, integers and logicals converted
// into `converted`, any other type as no real numbers; a dim attribute gives the shape, so that
// the core refuses a true matrix. Sets `firstNA` to the first NA (or -1).
fe::Weights weightsOf(SEXP w, std::vector<double>& converted, R_xlen_t& firstNA) {
  std::vector<std::size_t> dims;
  const SEXP dim = Rf_getAttrib(w, R_DimSymbol);
  if (Rf_isInteger(dim) && Rf_length(dim) >= 2) {
    for (R_xlen_t i = 0; i < Rf_xlength(dim); ++i) {
      dims.push_back(static_cast<std::size_t>(INTEGER(dim)[i]));
    }
  }
  const R_xlen_t count = Rf_xlength(w);
  firstNA = -1;
  std::span<const double> values;
  if (TYPEOF(w) == REALSXP) {
    const double* given = REAL(w);
    for (R_xlen_t i = 0; i < count && firstNA < 0; ++i) {
      firstNA = R_IsNA(given[i]) != 0 ? i : -1;
    }
    values = {given, static_cast<std::size_t>(count)};
  } else if (TYPEOF(w) == INTSXP || TYPEOF(w) == LGLSXP) {
    const int* given = TYPEOF(w) == INTSXP ? INTEGER(w) : LOGICAL(w);
    converted.resize(static_cast<std::size_t>(count));
    for (R_xlen_t i = 0; i < count; ++i) {
      firstNA = firstNA < 0 && given[i] == NA_INTEGER ? i : firstNA;
      converted[static_cast<std::size_t>(i)] = static_cast<double>(given[i]);
    }
    values = converted;
  } else {
    return fe::Weights::notReal(dims);
  }
  return dims.empty() ? fe::Weights::row(values) : fe::Weights::shaped(values, dims);
}

// k as given: one number (an integer NA is NaN), or NaN for anything else.
double sampleSizeOf(SEXP k) {
  const bool oneNumber = Rf_xlength(k) == 1 && (TYPEOF(k) == REALSXP || TYPEOF(k) == INTSXP);
  return oneNumber ? Rf_asReal(k) : std::numeric_limits<double>::quiet_NaN();
}

// A thread count as R prints one number (2.5, NA, -Inf, 1e+30), or what it is when it is not one.
std::string threadsShown(SEXP threads) {
  if (Rf_xlength(threads) != 1 || (TYPEOF(threads) != REALSXP && TYPEOF(threads) != INTSXP)) {
    return "an object of type '" + std::string(Rf_type2char(TYPEOF(threads))) + "', length " +
           std::to_string(Rf_xlength(threads));
  }
  const double value = Rf_asReal(threads);
  if (R_IsNA(value) != 0) {
    return "NA";
  }
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "Inf" : "-Inf";
  }
  char buffer[32];
  const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
  return {buffer, printed.ptr};
}

// The thread count into the request: NULL for none, one whole number (Inf included) clamped to
// 2^62 for the core to cap; refused in the core's words, named as R shows it, when it is no whole
// number, or a negative one past int64's range that the core could not name.
std::optional<fe::Failure> threadsInto(SEXP threads, fe::Request& request) {
  if (threads == R_NilValue) {
    return std::nullopt;
  }
  const bool oneNumber =
      Rf_xlength(threads) == 1 && (TYPEOF(threads) == REALSXP || TYPEOF(threads) == INTSXP);
  const double value = oneNumber ? Rf_asReal(threads) : 0.0;
  if (!oneNumber || std::isnan(value) || value != std::floor(value)) {
    return fe::threadsRefusal(fe::Misuse::ThreadsNotWhole, threadsShown(threads));
  }
  constexpr double kFarPastTheCap = 0x1p62;  // exact in both double and int64
  if (value < -kFarPastTheCap) {
    return fe::threadsRefusal(fe::Misuse::TooFewThreads, threadsShown(threads));
  }
  request.threads = static_cast<std::int64_t>(std::min(value, kFarPastTheCap));
  return std::nullopt;
}

std::uint64_t parsedId(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    Rcpp::stop("'%s' is not a whole number from 0 to 2^64 - 1", text);
  }
  return value;
}

// The row's 0-based element numbers as R's 1-based indices: integers up to 2^31 - 1 elements,
// doubles for a longer vector.
SEXP indicesOf(const fe::Row& row, R_xlen_t elementCount) {
  const auto size = static_cast<R_xlen_t>(row.indices.size());
  if (elementCount > INT_MAX) {
    Rcpp::NumericVector indices(size);
    for (R_xlen_t i = 0; i < size; ++i) {
      indices[i] = static_cast<double>(row.indices[static_cast<std::size_t>(i)] + 1);
    }
    return indices;
  }
  Rcpp::IntegerVector indices(size);
  for (R_xlen_t i = 0; i < size; ++i) {
    indices[i] = static_cast<int>(row.indices[static_cast<std::size_t>(i)] + 1);
  }
  return indices;
}

SEXP drawn(SEXP w, SEXP k, const std::string& method, SEXP seed, SEXP streamId, SEXP threads,
           const fe::InterruptFlag* interrupt) {
  std::vector<double> converted;
  R_xlen_t firstNA = -1;
  fe::Request request;
  // Like the core's checks of the options, before the weights are read.
  if (const std::optional<fe::Failure> refused = threadsInto(threads, request)) {
    return failureOf(*refused);
  }
  request.weights = weightsOf(w, converted, firstNA);
  if (firstNA >= 0) {
    return missingWeight(firstNA);
  }
  request.k = sampleSizeOf(k);
  request.method = method == "keys" ? fe::Method::Keys : fe::Method::Tree;
  if (streamId != R_NilValue) {
    request.source = fe::Source::Stream;
    request.streamId = parsedId(Rcpp::as<std::string>(streamId));
  } else {
    request.source = fe::Source::Seed;
    request.seed = parsedId(Rcpp::as<std::string>(seed));
  }
  request.numbering = fe::Numbering::OneBased;
  const fe::Result result = fe::Session::process().call(request, interrupt);
  if (result.failure) {
    return failureOf(*result.failure);
  }
  return Rcpp::List::create(Rcpp::Named("row") = indicesOf(result.row, Rf_xlength(w)));
}

}  // namespace

// Loads the plug-in (once: later calls keep the first one). Returns NULL or the failure.
// [[Rcpp::export(.lotpick_load, rng = false)]]
SEXP lotpickLoad(const std::string& path) {
  const std::optional<fe::Failure> failed = fe::Session::process().load(path);
  return failed ? SEXP(failureOf(*failed)) : R_NilValue;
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
  return std::to_string(fe::Session::process().newStream(parsedId(seed)));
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
  return fe::Session::process().removeStream(parsedId(id));
}

// One draw: `method` "tree" or "keys", and either `seed` (a decimal string) or `streamId` (one,
// or NULL); `threads` as given. Returns list(row = indices) or the failure; a
// Ctrl-C during the call ends it with R's interrupt.
// [[Rcpp::export(.lotpick_draw, rng = false)]]
SEXP lotpickDraw(SEXP w, SEXP k, const std::string& method, SEXP seed, SEXP streamId,
                 SEXP threads) {
  fe::SigintWatch watch(fe::SigintWatch::Takeover::OverAHandler);
  // A SIGINT that came before the watch, while R code ran, is still pending in R, which acts on
  // it only at its next check: that would be after the whole call. It ends the call before it
  // begins; any later one comes to the watch.
  Rcpp::checkUserInterrupt();
  const Rcpp::RObject outcome = drawn(w, k, method, seed, streamId, threads, watch.flag());
  if (watch.restore()) {
    // Whatever the call's outcome: the user asked to stop. Rcpp's wrapper turns this into R's
    // interrupt once every C++ frame of the call is gone.
    throw Rcpp::internal::InterruptedException();
  }
  return outcome;
}

// Gives back the memory that the host and the keys method keep between calls.
// [[Rcpp::export(.lotpick_release_memory, rng = false)]]
void lotpickReleaseMemory() { fe::Session::process().releaseMemory(); }
