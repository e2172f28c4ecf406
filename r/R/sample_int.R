#' Weighted sampling in the shapes of `sample.int()` and `sample()`
#'
#' `sample_int(n, size, replace = FALSE, prob)` draws as `sample.int(n, size, replace = FALSE,
#' prob = prob)` does: `size` distinct indices from `1:n`, one after another, each with
#' probability proportional to its weight in `prob` among those not yet drawn. `sample_items(x,
#' size, replace = FALSE, prob)` draws elements of `x` as `sample(x, size, prob = prob)` does:
#' `x[sample_int(length(x), size, prob = prob)]`, names kept. The arguments are base R's, in its
#' order and with its defaults: `size` is all of them (a random permutation) and, without `prob`,
#' every element weighs the same. Both are [sample_weighted()] in another shape, with its rows,
#' errors and methods.
#'
#' lotpick draws without replacement only: `replace = TRUE` is refused
#' (`lotpick_InvalidArgument`). Without a seed the draw takes its seed from R's generator, so that
#' [set.seed()] makes it reproducible as it makes `sample.int()` reproducible (the rows are
#' lotpick's, not those of `sample.int()`). Unlike `sample()`, `sample_items()` treats a single
#' number `x` as a vector of one element, never as `1:x`.
#'
#' The weights are checked whole whatever `n` and `size`, as `sample.int()` checks them:
#' `sample_int(1, 1, prob = 0)` is refused (`lotpick_PosWeights`), as `sample.int(1, 1, prob = 0)`
#' is, and `size = 0` gives `integer(0)` only for weights that a draw would take.
#'
#' @param n The number of elements: a whole number from 0, the length of `prob`.
#' @param x The vector (or list) to draw elements of.
#' @param size The number of elements to draw, from 0 to `n` (`length(x)`): by default all of
#'   them, in a random order.
#' @param replace `FALSE`, the only value taken: lotpick draws without replacement.
#' @param prob `NULL` (the default: every element weighs the same) or the `n` (`length(x)`)
#'   non-negative weights, a numeric vector; they need not sum to 1.
#' @inheritParams sample_weighted
#' @return `sample_int()`: an integer vector of the `size` indices (1-based) in the order drawn.
#'   `sample_items()`: the elements of `x` in the order drawn.
#' @examples
#' set.seed(1)
#' sample_int(5, 3, prob = c(0.1, 0, 2.5, 1, 0.4))
#' sample_int(5, 3, replace = FALSE, prob = c(0.1, 0, 2.5, 1, 0.4), seed = 7, method = "keys")
#' sample_int(5, seed = 1) # a random permutation of 1:5, every element weighing the same
#' sample_items(c("ant", "bee", "cat", "dog"), 2, prob = c(1, 2, 3, 4), seed = 1)
#' @export
sample_int <- function(n, size = n, replace = FALSE, prob = NULL, seed = NULL, stream = NULL,
                       method = c("tree", "keys"), threads = NULL) {
  call <- sys.call()
  if (!is.numeric(n) || length(n) != 1 || is.na(n) || n < 0 || n != floor(n)) {
    stop(lotpick_condition("InvalidCount", "n must be one whole number from 0", call = call))
  }
  without_replacement(replace, call)
  if (is.null(prob)) {
    prob <- rep(1, n)
  } else if (length(prob) != n) {
    stop(lotpick_condition("InvalidCount", paste0(
      "prob must hold n = ", format(n, scientific = FALSE), " weights, one for each element, ",
      "not ", length(prob)
    ), call = call))
  }
  draw(prob, size, seed, stream, method, threads, call, c(weights = "prob", size = "size"))[["row"]]
}

#' @rdname sample_int
#' @export
sample_items <- function(x, size = length(x), replace = FALSE, prob = NULL, seed = NULL,
                         stream = NULL, method = c("tree", "keys"), threads = NULL) {
  call <- sys.call()
  without_replacement(replace, call)
  if (is.null(prob)) {
    prob <- rep(1, length(x))
  } else if (length(prob) != length(x)) {
    stop(lotpick_condition("InvalidCount", paste0(
      "prob must hold one weight for each of the ", length(x), " elements of x, not ",
      length(prob)
    ), call = call))
  }
  x[draw(prob, size, seed, stream, method, threads, call, c(weights = "prob", size = "size"))[[
    "row"
  ]]]
}

# `replace` as base R's samplers take it, of which lotpick offers FALSE alone.
without_replacement <- function(replace, call) {
  if (isTRUE(replace)) {
    stop_argument(paste0(
      "lotpick draws without replacement: replace = TRUE is not offered; leave replace = FALSE ",
      "(the default), or use sample.int() to draw with replacement"
    ), call)
  }
  if (!isFALSE(replace)) {
    stop_argument(paste0(
      "replace must be FALSE (lotpick draws without replacement); the weights are prob, the ",
      "fourth argument as in sample.int(): give them by name, prob = w"
    ), call)
  }
}
