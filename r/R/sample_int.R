#' Weighted sampling in the shapes of `sample.int()` and `sample()`
#'
#' `sample_int(n, size, prob)` draws as `sample.int(n, size, replace = FALSE, prob = prob)` does:
#' `size` distinct indices from `1:n`, one after another, each with probability proportional to
#' its weight in `prob` among those not yet drawn. `sample_items(x, size, prob)` draws elements of
#' `x` as `sample(x, size, prob = prob)` does: `x[sample_int(length(x), size, prob)]`, names
#' kept. Both are [sample_weighted()] in another shape, with its rows, errors and methods.
#'
#' Without a seed the draw takes its seed from R's generator, so that [set.seed()] makes it
#' reproducible as it makes `sample.int()` reproducible (the rows are lotpick's, not those of
#' `sample.int()`). Unlike `sample()`, `sample_items()` treats a single number `x` as a vector of
#' one element, never as `1:x`.
#'
#' @param n The number of elements: a whole number from 0, the length of `prob`.
#' @param x The vector (or list) to draw elements of.
#' @param size The number of elements to draw, from 0 to `n` (`length(x)`).
#' @param prob The `n` (`length(x)`) non-negative weights; they need not sum to 1.
#' @inheritParams sample_weighted
#' @return `sample_int()`: an integer vector of the `size` indices (1-based) in the order drawn.
#'   `sample_items()`: the elements of `x` in the order drawn.
#' @examples
#' set.seed(1)
#' sample_int(5, 3, prob = c(0.1, 0, 2.5, 1, 0.4))
#' sample_int(5, 3, prob = c(0.1, 0, 2.5, 1, 0.4), seed = 7, method = "keys")
#' sample_items(c("ant", "bee", "cat", "dog"), 2, prob = c(1, 2, 3, 4), seed = 1)
#' @export
sample_int <- function(n, size, prob, seed = NULL, method = "tree", threads = NULL) {
  call <- sys.call()
  if (!is.numeric(n) || length(n) != 1 || is.na(n) || n < 0 || n != floor(n)) {
    stop(lotpick_condition("InvalidCount", "n must be one whole number from 0", call = call))
  }
  if (length(prob) != n) {
    stop(lotpick_condition("InvalidCount", paste0(
      "prob must hold n = ", format(n, scientific = FALSE), " weights, one for each element, ",
      "not ", length(prob)
    ), call = call))
  }
  draw(prob, size, seed = seed, stream = NULL, method = method, threads = threads, call = call)
}

#' @rdname sample_int
#' @export
sample_items <- function(x, size, prob, seed = NULL, method = "tree", threads = NULL) {
  call <- sys.call()
  if (length(prob) != length(x)) {
    stop(lotpick_condition("InvalidCount", paste0(
      "prob must hold one weight for each of the ", length(x), " elements of x, not ",
      length(prob)
    ), call = call))
  }
  x[draw(prob, size, seed = seed, stream = NULL, method = method, threads = threads, call = call)]
}
