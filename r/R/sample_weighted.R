#' Weighted sampling without replacement
#'
#' Draws `k` distinct elements of `seq_along(w)` one after another, each with probability
#' proportional to its weight among the elements not yet drawn, as
#' `sample.int(length(w), k, prob = w)` does, but on a sum tree: O(n) to build, O(log n) per
#' draw. The weights need not sum to 1; zeros are never drawn; `Inf` weights are drawn first.
#'
#' The draws are those of the lotpick command and the Python package: with `seed = S` the row
#' is the one that `lotpick --seed S -k k w...` prints, on every machine.
#'
#' @param w The n non-negative weights: a numeric (double or integer) vector, or a matrix of one
#'   row or one column. Names are ignored, as `sample.int()` ignores them. `NA`, a missing
#'   value, is refused (`lotpick_NAWeight`); `NaN` is a number, refused as every front end of
#'   lotpick refuses it (`lotpick_BinaryTreeAlgorithmFailed`).
#' @param k The sample size, a whole number from 0 to n, with at least `k` positive weights.
#'   The weights are checked whatever `n` and `k`: a single weight is drawn only when it is
#'   positive, and `k = 0` gives `integer(0)` only when no weight is negative or `NaN`. (The
#'   command's tree, which plays the host, gives the module's own answer there, the weights
#'   unread: element 1, and the empty row.)
#' @param seed `NULL` (the default) or the seed of the draw: a whole number from 0 to 2^53, or
#'   a string of the digits of one from 0 to 2^64 - 1 (as the command's
#'   `lotpick --seed random` prints it).
#'   With `NULL` the seed is taken from R's own generator, so that `set.seed()` makes the row
#'   reproducible as it does for `sample()`; R's generator advances by two numbers.
#' @param stream A [lotpick_stream()] to draw from instead; it advances by `k` variates.
#' @param method `"tree"` (the default): the module's draws one after another on a sum tree,
#'   through the plug-in, the command's rows; or `"keys"`: the k elements of smallest
#'   exponential key E_i / w_i, with E_i from a counter-based generator keyed by the seed, the
#'   rows of `lotpick --method keys --seed S`. Both have the distribution of successive
#'   weighted draws; their rows differ. The keys method takes no stream, and its row depends on
#'   the weights, `k` and the seed alone, whatever the thread count.
#' @param threads For `method = "keys"`: the number of threads, a whole number of at least 1
#'   (more than 4096 count as 4096), or `NULL` (the default) for every core the process may use.
#' @return An integer vector of the `k` indices (1-based) in the order drawn; a double vector
#'   where n exceeds `.Machine$integer.max`.
#' @section Errors: Every error is a condition of class `c("lotpick_<Name>", "lotpick_error",
#'   "error", "condition")` with the fields `message`, `identifier` and `detail`. The module's
#'   errors are named for their identifiers (`lotpick_KTooLarge` carries `"lotpick:KTooLarge"`):
#'   `lotpick_InputWType` (the weights are not numbers or form a true matrix),
#'   `lotpick_InputKType` (`k` is negative, not whole, `NA`, or not one number),
#'   `lotpick_OutputSize` (`k` > 2147483647), `lotpick_KTooLarge` (`k` > n),
#'   `lotpick_NegativeWeight`, `lotpick_PosWeights` (fewer than `k` positive weights),
#'   `lotpick_BinaryTreeAlgorithmFailed` (`NaN` weights, or sums that overflow or vanish). The
#'   package's own: `lotpick_NAWeight`, `lotpick_InvalidSeed`, `lotpick_InvalidStream` (also
#'   for a stream restored by `readRDS()`), `lotpick_InvalidThreads`,
#'   `lotpick_InvalidCount` ([sample_int()]'s `n` and `prob` disagree), `lotpick_StreamGone`
#'   (the stream was closed), `lotpick_OutOfMemory` and `lotpick_HostError`. A refusal that
#'   names values (`lotpick_KTooLarge`, `lotpick_NegativeWeight`, `lotpick_PosWeights`) has
#'   them in the field `detail`, also the message's second line, as the command prints them.
#' @section Interrupts: Ctrl-C during a call ends it with R's own interrupt condition, which
#'   `tryCatch(..., interrupt = )` catches; the next call works. A tree call ends at its first
#'   draws once its tree over the weights is built (the build runs to its end: the interrupt is
#'   seen at the first fill of variates), a keys call within a block of keys; a Ctrl-C that
#'   comes just before a call ends it before it begins.
#' @examples
#' w <- c(a = 0.1, b = 0, c = 2.5, d = 1, e = 0.4)
#' sample_weighted(w, 3, seed = 7)
#' sample_weighted(w, 3, seed = 7, method = "keys", threads = 2)
#' set.seed(1)
#' sample_weighted(w, 2)
#' tryCatch(sample_weighted(w, 6), lotpick_KTooLarge = function(e) conditionMessage(e))
#' @export
sample_weighted <- function(w, k, seed = NULL, stream = NULL, method = c("tree", "keys"),
                            threads = NULL) {
  draw(w, k, seed, stream, method, threads, sys.call())
}

# The draw behind every shape: `call` is the user's call, which its conditions name. It turns
# the arguments into what the front-end core takes, which decides what the request means.
draw <- function(w, k, seed, stream, method, threads, call) {
  method <- match.arg(method, c("tree", "keys"))
  if (is.null(stream)) {
    return(drawn(.lotpick_draw(w, k, method, checked_seed(seed, call), NULL, threads), call))
  }
  if (!inherits(stream, "lotpick_stream") || !is.null(seed)) {
    stop(lotpick_condition("InvalidStream", paste0(
      "stream must be a lotpick_stream, given without a seed"
    ), call = call))
  }
  drawn(.lotpick_draw(w, k, method, NULL, checked_stream_id(stream, call), threads), call)
}

drawn <- function(outcome, call) {
  if (is.null(outcome$row)) {
    stop_failure(outcome, call)
  }
  outcome$row
}
