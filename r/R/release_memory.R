#' Give back the memory that lotpick keeps between calls
#'
#' So that repeated calls reuse warm memory, a call's large buffers outlive it: the host keeps
#' the last tree call's scratch blocks and the storage of the last large arrays freed (the two
#' most recent of 2 MiB or more, up to 512 MiB in all), and the keys method keeps the buffers
#' of its large calls (up to a quarter of the machine's memory; at `k` = n some 32 bytes a
#' weight). `release_memory()` gives all of them back to the system, so the R process's
#' resident size falls by as much; the next call maps fresh memory. Call it after a large call
#' that will not be repeated.
#'
#' @return `NULL`, invisibly.
#' @examples
#' w <- runif(1e5)
#' s <- sample_weighted(w, 1e4, seed = 1, method = "keys")
#' release_memory()
#' @export
release_memory <- function() {
  invisible(.lotpick_release_memory())
}
