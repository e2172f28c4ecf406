// The R package's front end for a frame's groups: the R code has numbered each row's group in R's
// own order of groups (dplyr's), and the front-end core draws every group's rows at once, each
// row's key counted by its position in the frame. R's rules for a group's size are dplyr's: a
// group smaller than the size gives its rows of positive weight, and a fraction is rounded down.
#include <Rcpp.h>
#include <lotpick/frontend.h>

#include "r_values.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fe = lotpick::frontend;
namespace lr = lotpick::r;

namespace {

// Each row's group number from `group`: either one integer a row, its group's number from 0 (as
// the R code numbers the groups of by columns), or a list of each group's rows, 1-based (a grouped
// data frame's own .rows, read here in one pass); a row in no group is in none (kNoGroup). The
// fault of a list that names a row the frame has not, or none.
std::optional<std::string> groupNumbers(SEXP group, std::size_t rows,
                                        std::vector<std::int64_t>& numbers) {
  numbers.assign(rows, fe::kNoGroup);
  if (TYPEOF(group) == INTSXP) {
    const int* given = INTEGER(group);
    for (std::size_t i = 0; i < rows; ++i) {
      numbers[i] = given[i];
    }
    return std::nullopt;
  }
  const R_xlen_t groups = Rf_xlength(group);
  for (R_xlen_t g = 0; g < groups; ++g) {
    const SEXP members = VECTOR_ELT(group, g);
    if (TYPEOF(members) != INTSXP) {
      return "the grouped data frame's groups attribute holds a .rows element that is no integer "
             "vector";
    }
    const int* row = INTEGER(members);
    for (R_xlen_t i = 0; i < Rf_xlength(members); ++i) {
      if (row[i] < 1 || static_cast<std::size_t>(row[i]) > rows) {
        return "the grouped data frame's groups attribute names row " + std::to_string(row[i]) +
               " of a frame of " + std::to_string(rows) + " rows: regroup it";
      }
      numbers[static_cast<std::size_t>(row[i] - 1)] = g;
    }
  }
  return std::nullopt;
}

SEXP drawnGroups(SEXP w, SEXP group, double groups, SEXP size, SEXP prop, const std::string& seed,
                 SEXP threads, const Rcpp::Function& groupName, const Rcpp::Function& rowName,
                 const fe::InterruptFlag* interrupt) {
  fe::GroupRequest request;
  if (const std::optional<fe::Failure> refused = lr::threadsInto(threads, request.threads)) {
    return lr::failureOf(*refused);
  }
  lr::RWeights weights;
  lr::readWeights(w, weights);
  if (!weights.weights.real) {
    return lr::refusalOf(lotpick::kinds::ErrorKind::InputWType);
  }
  if (weights.firstNA >= 0) {
    return lr::missingWeight(Rcpp::as<std::string>(rowName(static_cast<double>(weights.firstNA))));
  }
  const auto rows = static_cast<std::size_t>(Rf_xlength(w));
  std::vector<std::int64_t> numbers;
  if (const std::optional<std::string> fault = groupNumbers(group, rows, numbers)) {
    return lr::failureList("host", "", *fault);
  }
  request.weights = weights.weights.values;
  request.group = numbers;
  request.groups = static_cast<std::uint64_t>(groups);
  request.size.k = lr::sizeOf(size);
  if (prop != R_NilValue) {
    request.size.fraction = lr::sizeOf(prop);
  }
  request.size.rounding = fe::Rounding::Down;
  request.size.small = fe::SmallGroup::WholeGroup;
  request.seed = lr::parsedId(seed);
  request.numbering = fe::Numbering::OneBased;
  request.groupName = lr::namedBy(groupName);
  request.rowName = lr::namedBy(rowName);
  const fe::GroupResult result = fe::sampleGroups(request, interrupt);
  if (result.failure) {
    return lr::failureOf(*result.failure);
  }
  Rcpp::NumericVector ends(result.ends.size());
  for (std::size_t g = 0; g < result.ends.size(); ++g) {
    ends[static_cast<R_xlen_t>(g)] = static_cast<double>(result.ends[g]);
  }
  return Rcpp::List::create(
      Rcpp::Named("rows") = lr::indicesOf(result.rows.indices, static_cast<R_xlen_t>(rows)),
      Rcpp::Named("ends") = ends);
}

}  // namespace

// Every group's rows by the keys method: `w` the weights (one per row, a vector as
// sample_weighted() takes one), `group` each row's group number (integers from 0 to
// groups - 1) or each group's rows (a list of 1-based row numbers), `size` the size of each group,
// or `prop` (NULL or the fraction of each group's rows), `seed` a decimal string; `groupName` and
// `rowName` R functions that name a group and a row (0-based numbers) in a refusal. Returns
// list(rows = 1-based positions, group by group, ends = where each group's rows end) or the
// failure; a Ctrl-C ends it with R's interrupt.
// [[Rcpp::export(.lotpick_draw_groups, rng = false)]]
SEXP lotpickDrawGroups(SEXP w, SEXP group, double groups, SEXP size, SEXP prop,
                       const std::string& seed, SEXP threads, Rcpp::Function groupName,
                       Rcpp::Function rowName) {
  return lr::interruptible([&](const fe::InterruptFlag* interrupt) -> SEXP {
    return drawnGroups(w, group, groups, size, prop, seed, threads, groupName, rowName, interrupt);
  });
}

// The rows that the fraction `prop` of `rows` rows asks for, rounded down as dplyr rounds it, by
// the core's one rounding of a fraction (within groups too); Inf past any count of rows.
// [[Rcpp::export(.lotpick_rows_of_fraction, rng = false)]]
double lotpickRowsOfFraction(double prop, double rows) {
  const std::uint64_t count =
      fe::rowsOfFraction(prop, static_cast<std::uint64_t>(rows), fe::Rounding::Down);
  return count == ~std::uint64_t{0} ? R_PosInf : static_cast<double>(count);
}
