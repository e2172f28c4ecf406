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
#' `lotpick_InvalidStream` condition that says so; make a new stream there instead. That holds in
#' the session that made it too: the copy carries no state of the stream, and draws from it would
#' go on from wherever the original has got to, not from where it was saved. A forked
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
  stream$session <- session_name()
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
    if (restored_here(x)) "restored copy, unusable" else "restored from another session, unusable"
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

# A name of this R session, which a stream keeps and a copy of it carries: the process and its
# temporary folder, which R names afresh for each session.
session_name <- function() {
  paste(Sys.getpid(), tempdir())
}

# Whether a stream that is not of this session (a copy, its external pointer null) was made here.
restored_here <- function(stream) {
  identical(stream$session, session_name())
}

# The id of a stream made in this session. A restored copy is refused, also one made here: its id
# names the stream of the object that lotpick_stream() returned (or, from another session, any
# stream here), whose state is not the one saved; two objects naming it would advance it and close
# it under each other, and the copy has no finalizer to close it.
checked_stream_id <- function(stream, call) {
  if (of_this_session(stream)) {
    return(stream$id)
  }
  message <- if (restored_here(stream)) {
    paste0(
      "this lotpick_stream is a copy restored by readRDS() or unserialize(), and a copy cannot ",
      "be used: a stream's state stays with the object that lotpick_stream() returned and is ",
      "not saved; draw with that object while it is open, or make a new one with ",
      "lotpick_stream(seed)"
    )
  } else {
    paste0(
      "this lotpick_stream was made in another R session (restored by readRDS() or sent to ",
      "another process): a stream lives only in the session that made it; make a new one ",
      "here with lotpick_stream(seed)"
    )
  }
  stop(lotpick_condition("InvalidStream", message, call = call))
}
