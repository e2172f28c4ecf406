// The R package's host front end: it loads the lotpick plug-in through the host library, makes
// host arrays from R vectors, calls the plug-in's entry point as the command and the Python
// package do, and hands the row back to R; the keys method it calls in the keys library, as they
// do too. Errors are returned to the R code as a list, never raised from here, so that R builds
// its conditions with no C++ frame in between.
#include "module/errors/error_of_kind.h"
#include "module/errors/msg_id_error.h"

#include <Rcpp.h>
#include <lotpick/keys.h>
#include <tarvo/lotpick/messages.h>
#include <zelhost/arrays.h>
#include <zelhost/call.h>
#include <zelhost/call_failure.h>
#include <zelhost/host_errors.h>
#include <zelhost/module_loader.h>
#include <zelhost/streams.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace {

std::unique_ptr<zel::host::LoadedModule>& plugin() {
  // Kept loaded for the life of the process: an error that R still holds may come from its code.
  static std::unique_ptr<zel::host::LoadedModule> loaded;
  return loaded;
}

// What left a call, as the R code turns it into a condition: the kind of error, its identifier
// (or NA) and its text, and the number of a host standard error.
Rcpp::List failure(const std::string& kind, const std::string& identifier,
                   const std::string& message, int number = NA_INTEGER) {
  return Rcpp::List::create(
      Rcpp::Named("kind") = kind,
      Rcpp::Named("identifier") = identifier.empty() ? Rcpp::CharacterVector::create(NA_STRING)
                                                     : Rcpp::CharacterVector::create(identifier),
      Rcpp::Named("message") = message, Rcpp::Named("number") = number);
}

// The host's description of the failure (zelhost/call_failure.h), in the kinds that the R code
// knows; a module error is "reported" whichever way it came, the keys method's refusals included.
Rcpp::List failureOf(const std::exception_ptr& error) {
  const zel::host::CallFailure described = zel::host::describeFailure(error);
  switch (described.kind) {
    case zel::host::FailureKind::ModuleError:
      return failure("reported", described.identifier, described.text);
    case zel::host::FailureKind::StreamGone:
      return failure("stream_gone", described.identifier, described.text);
    case zel::host::FailureKind::StandardError:
      return failure("standard", "", described.text, described.number);
    case zel::host::FailureKind::ReplayExhausted:
      return failure("replay_exhausted", "", described.text);
    default:
      return failure("host", "", described.text);
  }
}

// A matrix or array keeps its dimensions (the module takes a row or a column and refuses the
// rest); a plain vector, or a one-dimensional array, goes as a 1-by-n row, as the command passes
// it.
std::vector<std::size_t> dimsOfVector(SEXP value) {
  const SEXP dim = Rf_getAttrib(value, R_DimSymbol);
  if (Rf_isInteger(dim) && Rf_length(dim) >= 2) {
    std::vector<std::size_t> dims;
    for (R_xlen_t i = 0; i < Rf_xlength(dim); ++i) {
      dims.push_back(static_cast<std::size_t>(INTEGER(dim)[i]));
    }
    return dims;
  }
  return {1, static_cast<std::size_t>(Rf_xlength(value))};
}

// An R vector as a host array: doubles bit for bit, integers and logicals converted, of the
// vector's shape (a matrix keeps its dimensions, so that the module refuses a true matrix
// itself). Any other type becomes a char array of that shape, which the module refuses with its
// own error, as it would refuse text from any host. `sawNA` tells whether an element was NA or
// NaN: the copy looks at every element anyway, so R's refusal of NA costs no pass of its own.
zel::host::ArrayPtr toHostArray(SEXP value, bool& sawNA) {
  const std::vector<std::size_t> dims = dimsOfVector(value);
  const R_xlen_t count = Rf_xlength(value);
  sawNA = false;
  if (TYPEOF(value) != REALSXP && TYPEOF(value) != INTSXP && TYPEOF(value) != LGLSXP) {
    return zel::host::makeNumeric(vxCHAR_CLASS, dims);
  }
  zel::host::ArrayPtr array = zel::host::makeNumericForOverwrite(vxDOUBLE_CLASS, dims);
  auto* data = reinterpret_cast<double*>(zel::host::bytesOf(array.get()).data());
  bool nan = false;
  if (TYPEOF(value) == REALSXP) {
    const double* given = REAL(value);
    for (R_xlen_t i = 0; i < count; ++i) {
      data[i] = given[i];
      nan |= std::isnan(given[i]);
    }
  } else {
    const int* given = TYPEOF(value) == INTSXP ? INTEGER(value) : LOGICAL(value);
    for (R_xlen_t i = 0; i < count; ++i) {
      nan |= given[i] == NA_INTEGER;
      data[i] = given[i] == NA_INTEGER ? R_NaN : static_cast<double>(given[i]);
    }
  }
  sawNA = nan;
  return array;
}

// The refusal of NA and NaN weights, which R's own samplers refuse too, naming the first one.
Rcpp::List naWeight(std::span<const double> values) {
  const auto first =
      std::find_if(values.begin(), values.end(), [](double v) { return std::isnan(v); });
  return failure("na_weight", "",
                 "the weights must not be NA or NaN (element " +
                     std::to_string(first - values.begin() + 1) + " is)");
}

// Element numbers are whole doubles from 1 to n; they fit R's integers up to 2^31 - 1 elements,
// and stay doubles for a vector longer than that.
SEXP toRIndices(const vxArray* row, R_xlen_t elementCount) {
  const std::span<const double> numbers = zel::host::doublesOf(row);
  if (elementCount > INT_MAX) {
    Rcpp::NumericVector indices(numbers.begin(), numbers.end());
    return indices;
  }
  Rcpp::IntegerVector indices(static_cast<R_xlen_t>(numbers.size()));
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    indices[static_cast<R_xlen_t>(i)] = static_cast<int>(numbers[i]);
  }
  return indices;
}

// The sample size goes as a double scalar when it is one number (an integer NA becomes NaN), as
// a double array of its shape when it is several, and as a char array when it is no number at
// all (a logical, a string): the module's checks refuse all but a scalar.
zel::host::ArrayPtr sampleSize(SEXP k) {
  if (TYPEOF(k) != REALSXP && TYPEOF(k) != INTSXP) {
    return zel::host::makeNumeric(vxCHAR_CLASS, dimsOfVector(k));
  }
  bool sawNA = false;  // NaN in a k of several elements changes nothing: it is refused anyway
  return Rf_xlength(k) == 1 ? zel::host::makeDoubleScalar(Rf_asReal(k)) : toHostArray(k, sawNA);
}

// The keys method's weights, read where R keeps them when they are doubles, converted into
// `converted` when they are integers or logicals. Refuses with InputWType what the module refuses:
// other types, and arrays that are no vector (one row or one column once trailing 1s are dropped).
// `sawNA` tells whether an element was NA or NaN.
std::span<const double> keysWeights(SEXP w, std::vector<double>& converted, bool& sawNA) {
  std::vector<std::size_t> dims = dimsOfVector(w);
  while (dims.size() > 2 && dims.back() == 1) {
    dims.pop_back();
  }
  const bool numeric = TYPEOF(w) == REALSXP || TYPEOF(w) == INTSXP || TYPEOF(w) == LGLSXP;
  if (!numeric || dims.size() != 2 || (dims[0] != 1 && dims[1] != 1)) {
    throw fl::except::Exception<tarvo::lotpick::InputWType, std::exception, void>({});
  }
  const auto count = static_cast<std::size_t>(Rf_xlength(w));
  bool nan = false;
  if (TYPEOF(w) == REALSXP) {
    const double* given = REAL(w);
    for (std::size_t i = 0; i < count; ++i) {
      nan |= std::isnan(given[i]);
    }
    sawNA = nan;
    return {given, count};
  }
  const int* given = TYPEOF(w) == INTSXP ? INTEGER(w) : LOGICAL(w);
  converted.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    nan |= given[i] == NA_INTEGER;
    converted[i] = given[i] == NA_INTEGER ? R_NaN : static_cast<double>(given[i]);
  }
  sawNA = nan;
  return converted;
}

// The keys method's 0-based element numbers as R's 1-based indices: integers up to 2^31 - 1
// elements, doubles for a longer vector.
SEXP keysIndices(const std::vector<std::int64_t>& row, std::size_t elementCount) {
  if (elementCount > static_cast<std::size_t>(INT_MAX)) {
    Rcpp::NumericVector indices(static_cast<R_xlen_t>(row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) {
      indices[static_cast<R_xlen_t>(i)] = static_cast<double>(row[i] + 1);
    }
    return indices;
  }
  Rcpp::IntegerVector indices(static_cast<R_xlen_t>(row.size()));
  for (std::size_t i = 0; i < row.size(); ++i) {
    indices[static_cast<R_xlen_t>(i)] = static_cast<int>(row[i] + 1);
  }
  return indices;
}

std::uint64_t parsedId(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    Rcpp::stop("'%s' is not a whole number from 0 to 2^64 - 1", text);
  }
  return value;
}

std::uint64_t seedFromR() {
  // Two outputs of R's generator, 32 bits each (R's uniforms carry 32 random bits).
  const Rcpp::RNGScope scope;
  const auto high = static_cast<std::uint64_t>(unif_rand() * 4294967296.0);
  const auto low = static_cast<std::uint64_t>(unif_rand() * 4294967296.0);
  return (high << 32U) | low;
}

}  // namespace

// Loads the plug-in (once: later calls keep the first one). Returns NULL or the failure.
// [[Rcpp::export(.lotpick_load, rng = false)]]
SEXP lotpickLoad(const std::string& path) {
  try {
    if (!plugin()) {
      plugin() = std::make_unique<zel::host::LoadedModule>(path);
    }
    return R_NilValue;
  } catch (...) {
    return failureOf(std::current_exception());
  }
}

// A seed from R's generator, as a decimal string, for a call or a stream without a seed.
// [[Rcpp::export(.lotpick_seed_from_r)]]
std::string lotpickSeedFromR() { return std::to_string(seedFromR()); }

// Registers a stream seeded with `seed` (a decimal string) and returns its id as one.
// [[Rcpp::export(.lotpick_new_stream, rng = false)]]
std::string lotpickNewStream(const std::string& seed) {
  return std::to_string(zel::host::registerStream(zel::host::makeMersenneStream(parsedId(seed))));
}

// [[Rcpp::export(.lotpick_remove_stream, rng = false)]]
bool lotpickRemoveStream(const std::string& id) { return zel::host::removeStream(parsedId(id)); }

// One call of the plug-in in the stream form, on the stream with the id given (a decimal
// string). Returns list(row = indices) or the failure.
// [[Rcpp::export(.lotpick_call, rng = false)]]
SEXP lotpickCall(SEXP w, SEXP k, const std::string& streamId) {
  try {
    if (!plugin()) {
      throw zel::host::HostError("the lotpick plug-in is not loaded");
    }
    bool sawNA = false;
    const zel::host::ArrayPtr weights = toHostArray(w, sawNA);
    if (sawNA) {
      return naWeight(zel::host::doublesOf(weights.get()));
    }
    const zel::host::ArrayPtr size = sampleSize(k);
    const zel::host::ArrayPtr stream = zel::host::makeStreamObject(parsedId(streamId));
    const std::vector<const vxArray*> inputs{stream.get(), weights.get(), size.get()};
    zel::host::CallOutcome outcome = zel::host::callModule(plugin()->entry(), 1, inputs);
    if (outcome.error) {
      return failureOf(outcome.error);
    }
    if (!outcome.output) {
      throw zel::host::HostError("the module returned without an output");
    }
    return Rcpp::List::create(Rcpp::Named("row") = toRIndices(outcome.output.get(), Rf_xlength(w)));
  } catch (...) {
    return failureOf(std::current_exception());
  }
}

// The keys method: the k elements of smallest exponential key for the seed given (a decimal
// string) on `threads` threads (0: every core the process may use). Returns list(row = indices)
// or the failure.
// [[Rcpp::export(.lotpick_keys, rng = false)]]
SEXP lotpickKeys(SEXP w, SEXP k, const std::string& seed, int threads) {
  try {
    std::vector<double> converted;
    bool sawNA = false;
    const std::span<const double> weights = keysWeights(w, converted, sawNA);
    if (sawNA) {
      return naWeight(weights);
    }
    // A k that is not one number is refused as the tree refuses it: as NaN, by InputKType.
    const bool oneNumber = Rf_xlength(k) == 1 && (TYPEOF(k) == REALSXP || TYPEOF(k) == INTSXP);
    const std::uint64_t count =
        lotpick::keys::sampleSizeOf(oneNumber ? Rf_asReal(k) : R_NaN, weights.size());
    const std::vector<std::int64_t> row =
        lotpick::keys::sampleByKeys(weights, count, parsedId(seed), static_cast<unsigned>(threads));
    return Rcpp::List::create(Rcpp::Named("row") = keysIndices(row, weights.size()));
  } catch (const lotpick::keys::Refusal& refusal) {
    return failureOf(lotpick::moduleErrorOf(refusal.kind()));
  } catch (...) {
    return failureOf(std::current_exception());
  }
}
