#' A random stream that advances across calls
#'
#' `lotpick_stream()` registers a stream of the host's standard generator, seeded with `seed`;
#' each [sample_weighted()] call with `stream =` takes its variates from it and leaves it
#' advanced, as the command's `--repeat` does. The stream is an environment: it is removed from
#' the host by `close()`, or when it is garbage collected.
#'
#' A stream lives in the R session that made it: its state is there, not in the object. A stream
#' saved with `saveRDS()` and read back with `readRDS()`, or sent to another R process (a PSOCK
#' worker of the parallel package, for instance), is refused wherever it is used, with a
#' `lotpick_InvalidStream` condition that says so; make a new stream there instead. A forked
#' worker (`parallel::mclapply()`) gets a copy of the session and of the stream with it.
#'
#' @param seed `NULL` (a seed from R's generator, so that `set.seed()` fixes it), a whole number
#'   from 0 to 2^53, or a string of the digits of one from 0 to 2^64 - 1.
#' @param con A stream.
#' @param x A stream.
#' @param ... Ignored.
#' @return `lotpick_stream()` returns an environment of class `"lotpick_stream"` with the fields
#'   `seed` (a string), `id` and `open`. `close()` returns `TRUE` if the stream was still open.
#' @examples
#' s <- lotpick_stream(7)
#' sample_weighted(c(0.1, 0, 2.5, 1, 0.4), 2, stream = s)
#' sample_weighted(c(0.1, 0, 2.5, 1, 0.4), 2, stream = s)
#' close(s)
#' @export
lotpick_stream <- function(seed = NULL) {
  stream <- new.env(parent = emptyenv())
  stream$seed <- checked_seed(seed, sys.call())
  stream$id <- .lotpick_new_stream(stream$seed)
  stream$open <- TRUE
  stream$mark <- .lotpick_process_mark()
  reg.finalizer(stream, close_stream, onexit = TRUE)
  class(stream) <- "lotpick_stream"
  stream
}

# A closed stream keeps its id, which then names no stream: a call with it fails as a call with
# a stream that is gone does (lotpick_StreamGone).
close_stream <- function(stream) {
  # A restored stream's id may name another stream of this session, which it must not remove.
  if (!stream$open || !of_this_session(stream)) {
    return(FALSE)
  }
  stream$open <- FALSE
  .lotpick_remove_stream(stream$id)
}

#' @rdname lotpick_stream
#' @export
close.lotpick_stream <- function(con, ...) {
  invisible(close_stream(con))
}

#' @rdname lotpick_stream
#' @export
print.lotpick_stream <- function(x, ...) {
  state <- if (!of_this_session(x)) {
    "restored from another session, unusable"
  } else if (x$open) {
    "open"
  } else {
    "closed"
  }
  cat("<lotpick_stream seed ", x$seed, ", ", state, ">\n", sep = "")
  invisible(x)
}

of_this_session <- function(stream) {
  .lotpick_is_of_this_process(stream$mark)
}

# The id of a stream made in this session; a stream restored from elsewhere is refused, since its
# id names a stream of the session that made it, or another one here.
checked_stream_id <- function(stream, call) {
  if (!of_this_session(stream)) {
    stop(lotpick_condition("InvalidStream", paste0(
      "this lotpick_stream was made in another R session (restored by readRDS() or sent to ",
      "another process): a stream lives only in the session that made it; make a new one ",
      "here with lotpick_stream()"
    ), call = call))
  }
  stream$id
}
