#' lotpick: weighted sampling without replacement
#'
#' lotpick draws `k` distinct elements one after another, each with probability proportional to
#' its weight among those not yet drawn, in the shapes that R users type. The same weights and
#' seed give the rows of the `lotpick` command and of the Python package.
#'
#' @section The shapes:
#' * [sample_weighted()]`(w, k, seed, stream, method, threads)`: `k` indices of the weight
#'   vector `w`, in the order drawn.
#' * [sample_int()]`(n, size = n, replace = FALSE, prob = NULL, ...)`: as
#'   `sample.int(n, size, replace = FALSE, prob)`, its arguments in its order and with its
#'   defaults (without `prob` every element weighs the same).
#' * [sample_items()]`(x, size = length(x), replace = FALSE, prob = NULL, ...)`: as
#'   `sample(x, size, prob = prob)`, the elements of `x`.
#' * [sample_rows()]`(df, size, weight_by = NULL, by = NULL, prop = NULL, ...)`: a data frame's
#'   rows, as `dplyr::slice_sample(df, n = size, weight_by = w)`; within the groups of a grouped
#'   data frame or of the columns `by`, every group's at once (without dplyr at run time).
#' * [lotpick_stream()]: a stream that advances across calls; [release_memory()] gives back what
#'   large calls keep.
#'
#' `replace = TRUE` is refused: lotpick draws without replacement. Every shape takes `seed`
#' (`NULL`: from R's generator, so that [set.seed()] fixes the rows), `method` (`"tree"`, the
#' default without groups, or `"keys"`, the method within groups) and `threads` (for the keys);
#' the vector shapes take a `stream` too.
#'
#' @section Errors: Every refusal is a condition of class `c("lotpick_<Name>", "lotpick_error",
#'   "error", "condition")`: see [sample_weighted()] for the list. Where the catalog's text speaks
#'   of the host's types, the message's last line says it in R's terms ("size must be one whole
#'   number from 0").
#'
#' @examples
#' w <- c(0.1, 0, 2.5, 1, 0.4)
#' sample_weighted(w, 3, seed = 7)
#' sample_int(5, 3, prob = w, seed = 7) # the same row, in sample.int()'s shape
#' sample_int(5, seed = 7) # every element weighing the same: a permutation
#' sample_items(c("ant", "bee", "cat", "dog", "eel"), 2, prob = w, seed = 7)
#'
#' df <- data.frame(g = c("a", "a", "b", "b", "b"), w = c(1, 5, 2, 0, 3))
#' sample_rows(df, 2, "w", seed = 7)
#' sample_rows(df, 1, "w", by = "g", seed = 7) # one row of each group
#' if (requireNamespace("dplyr", quietly = TRUE)) {
#'   sample_rows(dplyr::group_by(df, g), prop = 0.5, weight_by = w, seed = 7)
#' }
#' tryCatch(sample_int(5, 3, replace = TRUE), lotpick_error = conditionMessage)
#' @keywords internal
"_PACKAGE"
