#' Weighted samples of a data frame's rows, within groups as dplyr forms them
#'
#' `sample_rows(df, size, weight_by)` draws `size` distinct rows of a data frame or a tibble, each
#' with probability proportional to its weight among the rows not yet drawn, as
#' `dplyr::slice_sample(df, n = size, weight_by = weight_by)` does; `prop` draws that fraction of
#' the rows instead. Within groups, of a grouped data frame (`dplyr::group_by()`) or of the
#' columns named by `by`, it draws `size` rows (or the fraction `prop`) of every group at once,
#' as `slice_sample()` does on a grouped data frame, in one call of lotpick's core: no R code runs
#' per group.
#'
#' Without groups, the rows are [sample_weighted()]'s for the same weights, seed and method
#' (the tree by default), and a `size` past the number of rows is refused
#' (`lotpick_KTooLarge`), as `sample.int()` refuses it.
#'
#' Within groups the keys method draws (the tree is refused): each row's key is counted by its
#' position in the frame, so a group's rows depend neither on the other groups nor on their order,
#' and they are the rows that Python's `lotpick.sample_rows(df, k, "w", by = "g", seed = s)` draws
#' for the same data. As in dplyr, a group with fewer rows of positive weight than `size` gives
#' all of those rows (none for a group whose weights are all 0), `prop` is rounded down in each
#' group (`floor(prop * rows)`), and `NA` is a group of its own. The groups come back in dplyr's
#' order, each group's rows in the order drawn: a grouped data frame keeps its groups (their rows
#' where they now are; a group left without rows is dropped unless the frame was grouped with
#' `.drop = FALSE`); a frame drawn `by` columns comes back ungrouped. dplyr is not needed: the
#' groups of a grouped data frame are read from its `"groups"` attribute, and `by` forms those that
#' `group_by()` would, ordered by the first column, then the next, each value as [sort()] orders
#' it (a factor by its levels, text in the session's collation as dplyr before 1.1 orders it),
#' `NA` and then `NaN` last.
#'
#' @param df A data frame or a tibble, grouped or not.
#' @param size The number of rows to draw (of each group), a whole number from 0; not given when
#'   `prop` is.
#' @param weight_by `NULL` (the default: every row weighs the same), a column of `df` by its
#'   name (`"w"`, or unquoted as dplyr takes it: `weight_by = w`), or a vector of one weight for
#'   each row. The weights are numeric (double, integer or logical) and non-negative; `NA` is
#'   refused (`lotpick_NAWeight`, naming the row) and `NaN` too
#'   (`lotpick_BinaryTreeAlgorithmFailed`, its detail line naming the row): replace them with 0
#'   to leave those rows out.
#' @param by `NULL` or the names of the columns whose combinations of values form the groups;
#'   not for a grouped data frame, which draws within its own groups.
#' @param prop Instead of `size`: the fraction of the rows (of each group) to draw, a number from
#'   0, rounded down to whole rows.
#' @param seed `NULL` (a seed from R's generator, so that [set.seed()] fixes the rows), a whole
#'   number from 0 to 2^53, or a string of the digits of one from 0 to 2^64 - 1.
#' @param method `NULL` (the default: the tree without groups, the keys within groups),
#'   `"tree"` or `"keys"`, as for [sample_weighted()]; within groups only `"keys"`.
#' @param threads For the keys method: the number of threads, or `NULL` for every core.
#' @return The rows drawn, a frame of the class of `df` (a grouped data frame grouped as `df`
#'   was), with their row names: group by group in the order of the groups, each group's rows in
#'   the order drawn.
#' @examples
#' df <- data.frame(g = c("a", "a", "b", "b", "b", NA), w = c(1, 5, 2, 0, 3, 1), x = 1:6)
#' sample_rows(df, 2, "w", seed = 1)
#' sample_rows(df, 2, "w", by = "g", seed = 1) # the group "a", then "b", then NA
#' sample_rows(df, prop = 0.5, by = "g", seed = 1) # floor(0.5 * rows) of each group
#' if (requireNamespace("dplyr", quietly = TRUE)) {
#'   sample_rows(dplyr::group_by(df, g), 1, weight_by = w, seed = 1) # still grouped by g
#' }
#' @export
sample_rows <- function(df, size, weight_by = NULL, by = NULL, prop = NULL, seed = NULL,
                        method = NULL, threads = NULL) {
  call <- sys.call()
  if (!is.data.frame(df)) {
    stop_argument("df must be a data frame or a tibble", call)
  }
  if (missing(size) == is.null(prop)) {
    stop_argument("give either size (the rows to draw) or prop (the fraction of them)", call)
  }
  weights <- row_weights(df, substitute(weight_by), parent.frame(), call)
  terms <- c(weights = "weight_by", size = if (is.null(prop)) "size" else "prop")
  if (!inherits(df, "grouped_df") && is.null(by)) {
    if (!is.null(prop)) {
      size <- rows_of_fraction(prop, nrow(df), call)
    }
    method <- if (is.null(method)) "tree" else method
    rows <- draw(weights, size, seed, NULL, method, threads, call, terms, row_namer(df))[["row"]]
    return(df[rows, , drop = FALSE])
  }
  if (!is.null(method) && !identical(method, "keys")) {
    stop_argument(paste0(
      "groups are drawn by the keys method alone, method = \"keys\" (the default with groups): ",
      "each row's key is counted by its position in the frame, so that every group's rows are ",
      "drawn at once and depend on no other group; the tree draws a frame without groups"
    ), call)
  }
  groups <- frame_groups(df, by, call)
  outcome <- drawn(.lotpick_draw_groups(
    weights, groups$membership, groups$count, if (is.null(prop)) size else NA_real_, prop,
    checked_seed(seed, call), threads, group_namer(groups$keys), row_namer(df)
  ), call, terms)
  frame_of_rows(df, outcome[["rows"]], outcome[["ends"]], groups$grouped)
}

# The weights of the rows: `expr` is weight_by as written, a column's name unquoted as dplyr
# takes it, or a value: NULL (every row weighs the same), a column's name, or one weight a row.
row_weights <- function(df, expr, env, call) {
  if (is.symbol(expr) && as.character(expr) %in% names(df)) {
    return(df[[as.character(expr)]])
  }
  value <- eval(expr, env)
  if (is.null(value)) {
    return(rep(1, nrow(df)))
  }
  if (is.character(value) && length(value) == 1 && !is.na(value)) {
    if (!value %in% names(df)) {
      stop_argument(paste0("weight_by names no column of the frame: ", value), call)
    }
    return(df[[value]])
  }
  if (length(value) != nrow(df)) {
    stop(lotpick_condition("InvalidCount", paste0(
      "weight_by must be a column's name or hold one weight for each of the ", nrow(df),
      " rows, not ", length(value)
    ), call = call))
  }
  value
}

# A frame's rows for `prop` without groups, rounded down by the core as within groups.
rows_of_fraction <- function(prop, rows, call) {
  if (!is.numeric(prop) || length(prop) != 1 || is.na(prop) || prop < 0) {
    stop_argument("prop must be one number from 0, the fraction of the rows to draw", call)
  }
  .lotpick_rows_of_fraction(as.double(prop), as.double(rows))
}
