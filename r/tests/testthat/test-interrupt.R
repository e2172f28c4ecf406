# Ctrl-C during a long call ends it with R's own interrupt condition, inside the caller's
# tryCatch, and the session goes on: the next call works. Each method is run in a child process
# that the test interrupts while its long call (k = n) is drawing. The tree's call draws from a
# stream, which shows whether the call ran to its end: then the stream would have advanced by
# all n variates.

interrupt_child <- c(
  "args <- commandArgs(TRUE)",
  "method <- args[1]",
  "threads <- if (method == 'keys') 1 else NULL",
  "stream <- if (method == 'tree') lotpick_stream(1) else NULL",
  "w <- rep(1, 1e7)",
  # Timed warm: the first call also touches the call's memory for the first time, which on a
  # loaded machine can take longer than the whole long call.
  "invisible(sample_weighted(w, 1, seed = 1, method = method, threads = threads))",
  "start <- proc.time()[[3]]",
  "invisible(sample_weighted(w, 1, seed = 1, method = method, threads = threads))",
  "cat(Sys.getpid(), proc.time()[[3]] - start, '\\n')",
  "flush(stdout())",
  "outcome <- tryCatch({",
  "  sample_weighted(w, length(w), stream = stream, method = method, threads = threads)",
  "  'completed'",
  "}, interrupt = function(e) 'interrupted')",
  # A pending interrupt that fired after the tryCatch would end the script here.
  "after <- if (method == 'tree') sample_weighted(1:9, 3, stream = stream) else 'none'",
  "cat(outcome, sample_weighted(c(0.1, 0, 2.5, 1, 0.4), 3, seed = 7, method = method), '\\n')",
  "cat(after, '\\n')"
)

# What a stream of seed 1 draws next after a whole call of k = n = 10^7.
after_whole_call <- function() {
  stream <- lotpick_stream(1)
  on.exit(close(stream))
  sample_weighted(rep(1, 1e7), 1e7, stream = stream)
  paste(c(sample_weighted(1:9, 3, stream = stream), ""), collapse = " ")
}

test_that("SIGINT during a tree or keys call raises R's interrupt there, and R goes on", {
  skip_on_os("windows")
  for (method in c("tree", "keys")) {
    child <- start_child(interrupt_child, method)
    first <- strsplit(trimws(readLines(child, 1)), " ")[[1]]
    # The call of k = 1 takes about a quarter of the long one (both read every weight; the
    # long one draws them all): half as long again lands in the long call's draws.
    Sys.sleep(1.5 * as.numeric(first[2]) + 0.1)
    tools::pskill(as.integer(first[1]), tools::SIGINT)
    last <- readLines(child, 2)
    close(child)
    expected <- sample_weighted(c(0.1, 0, 2.5, 1, 0.4), 3, seed = 7, method = method)
    expect_identical(last[1], paste("interrupted", paste(expected, collapse = " "), ""),
      info = method
    )
    if (method == "tree") {
      expect_false(identical(last[2], after_whole_call()))
    }
  }
})
