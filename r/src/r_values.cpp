/*
 * Carries values both ways between R and the front-end core: weights, sizes, thread counts and ids
 * are read into C++ types, and drawn positions and failures become R vectors and lists. A failure
 * meant for R ends up in the one list layout of failureList, while malformed id text throws
 * through Rcpp::stop. Weights can be a view of R's own memory or of the RWeights buffer, so both
 * must outlive the call that reads them.
 */
#include "r_values.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

namespace lotpick::r {

namespace fe = lotpick::frontend;

namespace {

// A kind without a case here reaches the R code as "host".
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

// A value without a case gives an empty string, which failureList turns into NA.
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

// A thread count as R prints one number (2.5, NA, -Inf, 1e+30), or what it is when it is not one.
std::string threadsShown(SEXP threads) {
  if (Rf_xlength(threads) != 1 || (TYPEOF(threads) != REALSXP && TYPEOF(threads) != INTSXP)) {
    return "an object of type '" + std::string(Rf_type2char(TYPEOF(threads))) + "', length " +
           std::to_string(Rf_xlength(threads));
  }
  const double value = Rf_asReal(threads);
  // R's NA for doubles is itself a NaN, so it is tested before isnan; Rf_asReal has already turned
  // an integer NA into it.
  if (R_IsNA(value) != 0) {
    return "NA";
  }
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "Inf" : "-Inf";
  }
  // The shortest text that reads back as the same double needs at most 24 characters, so 32 are
  // enough.
  char buffer[32];
  const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
  return {buffer, printed.ptr};
}

}  // namespace

Rcpp::List failureList(const char* kind, const std::string& identifier, const std::string& text,
                       const std::string& detail, const std::string& misuse, int number) {
  const auto orNA = [](const std::string& value) {
    return value.empty() ? Rcpp::CharacterVector::create(NA_STRING)
                         : Rcpp::CharacterVector::create(value);
  };
  return Rcpp::List::create(Rcpp::Named("kind") = kind,
                            Rcpp::Named("identifier") = orNA(identifier),
                            Rcpp::Named("message") = text, Rcpp::Named("detail") = orNA(detail),
                            Rcpp::Named("misuse") = orNA(misuse), Rcpp::Named("number") = number);
}

Rcpp::List failureOf(const fe::Failure& failure) {
  return failureList(kindName(failure.kind), failure.identifier, failure.text, failure.detail,
                     misuseName(failure.misuse),
                     failure.kind == fe::FailureKind::StandardError ? failure.number : NA_INTEGER);
}

Rcpp::List refusalOf(kinds::ErrorKind kind) {
  const kinds::KindEntry& entry = kinds::entryOf(kind);
  return failureList("refused", std::string(entry.identifier), std::string(entry.text));
}

void readWeights(SEXP w, RWeights& into) {
  std::vector<std::size_t> dims;
  const SEXP dim = Rf_getAttrib(w, R_DimSymbol);
  // A one-dimensional array leaves dims empty and is passed as a row, like a plain vector.
  if (Rf_isInteger(dim) && Rf_length(dim) >= 2) {
    for (R_xlen_t i = 0; i < Rf_xlength(dim); ++i) {
      dims.push_back(static_cast<std::size_t>(INTEGER(dim)[i]));
    }
  }
  const R_xlen_t count = Rf_xlength(w);
  into.firstNA = -1;
  std::span<const double> values;
  // Classed objects are refused before their type is looked at: a factor, for one, is stored as
  // integer codes that would pass for weights.
  if (Rf_isObject(w) != 0) {
    into.weights = fe::Weights::notReal(dims);
    return;
  }
  if (TYPEOF(w) == REALSXP) {
    const double* given = REAL(w);
    // Stops at the first NA; an ordinary NaN is not one to R_IsNA and stays among the values.
    for (R_xlen_t i = 0; i < count && into.firstNA < 0; ++i) {
      into.firstNA = R_IsNA(given[i]) != 0 ? i : -1;
    }
    values = {given, static_cast<std::size_t>(count)};
  } else if (TYPEOF(w) == INTSXP || TYPEOF(w) == LGLSXP) {
    const int* given = TYPEOF(w) == INTSXP ? INTEGER(w) : LOGICAL(w);
    into.converted.resize(static_cast<std::size_t>(count));
    for (R_xlen_t i = 0; i < count; ++i) {
      // R stores a logical NA as the same int as NA_INTEGER, so one test serves both. The NA
      // itself is converted to -2147483648.0, so callers must check firstNA before they use the
      // values.
      into.firstNA = into.firstNA < 0 && given[i] == NA_INTEGER ? i : into.firstNA;
      into.converted[static_cast<std::size_t>(i)] = static_cast<double>(given[i]);
    }
    values = into.converted;
  } else {
    into.weights = fe::Weights::notReal(dims);
    return;
  }
  into.weights = dims.empty() ? fe::Weights::row(values) : fe::Weights::shaped(values, dims);
}

Rcpp::List missingWeight(const std::string& where) {
  return failureList("na_weight", "", "the weights must not be NA (" + where + " is)");
}

double sizeOf(SEXP size) {
  const bool oneNumber = Rf_xlength(size) == 1 && Rf_isObject(size) == 0 &&
                         (TYPEOF(size) == REALSXP || TYPEOF(size) == INTSXP);
  return oneNumber ? Rf_asReal(size) : std::numeric_limits<double>::quiet_NaN();
}

// Leaves `into` untouched for NULL and for a refusal. For example, 2.5 is refused as not whole,
// -1e30 as too few, and 1e30 or Inf is stored as 2^62.
std::optional<fe::Failure> threadsInto(SEXP threads, std::optional<std::int64_t>& into) {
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
  // Casting a double outside int64's range is undefined, so both ends are bounded before the cast;
  // smaller negative counts pass through to the core.
  if (value < -kFarPastTheCap) {
    return fe::threadsRefusal(fe::Misuse::TooFewThreads, threadsShown(threads));
  }
  into = static_cast<std::int64_t>(std::min(value, kFarPastTheCap));
  return std::nullopt;
}

// `count` is the length of the weights, not of the draw, so the result's type does not depend on
// which positions were drawn. With count at INT_MAX the last position, 2147483646, still becomes
// 2147483647 and fits an R integer.
SEXP indicesOf(std::span<const std::int64_t> positions, R_xlen_t count) {
  const auto size = static_cast<R_xlen_t>(positions.size());
  if (count > INT_MAX) {
    Rcpp::NumericVector indices(size);
    for (R_xlen_t i = 0; i < size; ++i) {
      indices[i] = static_cast<double>(positions[static_cast<std::size_t>(i)] + 1);
    }
    return indices;
  }
  Rcpp::IntegerVector indices(size);
  for (R_xlen_t i = 0; i < size; ++i) {
    indices[i] = static_cast<int>(positions[static_cast<std::size_t>(i)] + 1);
  }
  return indices;
}

// The lambda holds its own copy of the Rcpp::Function, which keeps the R function from being
// garbage collected while the naming exists.
frontend::Naming namedBy(const Rcpp::Function& name) {
  return [name](std::uint64_t number) {
    return Rcpp::as<std::string>(name(static_cast<double>(number)));
  };
}

std::uint64_t parsedId(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character that is no digit, so "12a" is caught only by
  // comparing the end; empty text, a sign or a value past 2^64 - 1 sets the error.
  if (error != std::errc() || end != text.data() + text.size()) {
    Rcpp::stop("'%s' is not a whole number from 0 to 2^64 - 1", text);
  }
  return value;
}

}  // namespace lotpick::r
