// The R front end's one reading of R's values for the front-end core, which every call of the
// package (a vector's draw, a frame's rows, its groups) goes through: a weight vector, a size, a
// thread count, and a failure handed back to the R code as a list.
#pragma once

#include <Rcpp.h>
#include <lotpick/frontend.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lotpick::r {

// A failure as the R code turns it into a condition: its kind, identifier, text and detail line
// (NA when empty), the misuse it is (or NA) and a host standard error's number (or NA).
Rcpp::List failureList(const char* kind, const std::string& identifier, const std::string& text,
                       const std::string& detail = {}, const std::string& misuse = {},
                       int number = NA_INTEGER);

Rcpp::List failureOf(const frontend::Failure& failure);

// The refusal of an error kind in the catalog's words, for a check the front end makes itself.
Rcpp::List refusalOf(kinds::ErrorKind kind);

// A weight vector as the core reads it. R's NA is a missing value, which R's own samplers refuse
// before they look at anything else: `firstNA` is the first (or -1), for the front end to refuse.
struct RWeights {
  frontend::Weights weights;
  R_xlen_t firstNA = -1;
  std::vector<double> converted;  // integers and logicals as doubles; `weights` may point here
};

// The weights of `w`: a double vector in place; integers and logicals converted; anything else
// (text, complex, a list, and any vector with a class: a factor's codes, a date's days, a time's
// seconds are no weights) as no real numbers. A dim attribute gives the shape, so that the core
// refuses a true matrix. The result points into `w` or into its own `converted`.
void readWeights(SEXP w, RWeights& into);

// The refusal of an NA weight: "the weights must not be NA (<where> is)".
Rcpp::List missingWeight(const std::string& where);

// A size as given: one number (an integer NA is NaN), or NaN for anything else (a logical, text,
// a classed vector, several numbers), which the core refuses as InputKType.
double sizeOf(SEXP size);

// The thread count: none for NULL; one whole number (Inf included) clamped to 2^62 for the core
// to cap. Returns the refusal, in the core's words and named as R shows the count, of one that
// is no whole number, or a negative one past int64's range that the core could not name.
std::optional<frontend::Failure> threadsInto(SEXP threads, std::optional<std::int64_t>& into);

// 0-based positions as R's 1-based indices: integers while `count` (the elements or rows they
// index) is at most 2^31 - 1, doubles past it.
SEXP indicesOf(std::span<const std::int64_t> positions, R_xlen_t count);

// A name given by an R function of one number (0-based) that returns one string: a row's or a
// group's in a refusal. It must not fail (the R code's namers catch their own errors).
frontend::Naming namedBy(const Rcpp::Function& name);

// A decimal string of a whole number from 0 to 2^64 - 1 (the R code has checked it).
std::uint64_t parsedId(const std::string& text);

// Runs `call` with the core's watch of Ctrl-C (see host_front_end.cpp) and hands back its
// outcome, or raises R's own interrupt when a SIGINT came meanwhile, whatever the outcome.
template <class Call>
SEXP interruptible(const Call& call) {
  frontend::SigintWatch watch(frontend::SigintWatch::Takeover::OverAHandler);
  // A SIGINT that came before the watch, while R code ran, is still pending in R, which acts on
  // it only at its next check: that would be after the whole call. It ends the call before it
  // begins; any later one comes to the watch.
  Rcpp::checkUserInterrupt();
  const Rcpp::RObject outcome = call(watch.flag());
  if (watch.restore()) {
    // The user asked to stop. Rcpp's wrapper turns this into R's interrupt once every C++ frame
    // of the call is gone.
    throw Rcpp::internal::InterruptedException();
  }
  return outcome;
}

}  // namespace lotpick::r
