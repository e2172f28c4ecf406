# Ctrl-C during a long call ends it with R's own interrupt condition, inside the caller's
# tryCatch, and the session goes on: the next call works. Each method runs in a child process
# that prints a line and then repeats its long call (k = n) until it is interrupted; the test
# signals once it has read the line. Only the order of events is asserted, never a time.

# What a stream of seed 1 draws next (three of 1:9) after `calls` whole calls of k = n on n
# weights of 1.
after_whole_calls <- function(calls, n) {
  stream <- lotpick_stream(1)
  on.exit(close(stream))
  for (i in seq_len(calls)) {
    sample_weighted(rep(1, n), n, stream = stream)
  }
  paste(sample_weighted(1:9, 3, stream = stream), collapse = " ")
}

# The tree's child draws from a stream, whose position after the interrupt shows whether the
# call under way ran to its end: a call that the interrupt cuts draws nothing from the stream,
# so the stream stands where the calls finished before it leave it; one that ran to its end
# before the interrupt came leaves it one call further. The child reports "cut" or "whole" with
# the calls finished and the stream's next draws, and after "whole" (the signal came after a
# call had returned) goes on with a fresh stream, up to five times; then it reports the next
# call's row. The line comes before the loop, inside the tryCatch, so that no signal is missed.
tree_child <- c(
  "n <- as.numeric(commandArgs(TRUE)[1])",
  "w <- rep(1, n)",
  paste("after_whole_calls <-", paste(deparse(after_whole_calls), collapse = "\n")),
  "cat(Sys.getpid(), '\\n')",
  "for (attempt in 1:5) {",
  "  stream <- lotpick_stream(1)",
  "  finished <- 0",
  "  tryCatch({",
  "    cat('ready\\n')",
  "    flush(stdout())",
  "    repeat {",
  "      sample_weighted(w, n, stream = stream)",
  "      finished <- finished + 1",
  "    }",
  "  }, interrupt = function(e) NULL)",
  # A pending interrupt that fired after the tryCatch would end the script here.
  "  after <- paste(sample_weighted(1:9, 3, stream = stream), collapse = ' ')",
  "  close(stream)",
  "  cut <- identical(after, after_whole_calls(finished, n))",
  "  cat(if (cut) 'cut' else 'whole', finished, after, '\\n')",
  "  if (cut) break",
  "}",
  "cat('next', sample_weighted(c(0.1, 0, 2.5, 1, 0.4), 3, seed = 7), '\\n')"
)

# The keys' child: the interrupt, inside a call or between two, reaches the tryCatch.
keys_child <- c(
  "n <- as.numeric(commandArgs(TRUE)[1])",
  "w <- rep(1, n)",
  "cat(Sys.getpid(), '\\n')",
  "outcome <- tryCatch({",
  "  cat('ready\\n')",
  "  flush(stdout())",
  "  repeat sample_weighted(w, n, seed = 1, method = 'keys', threads = 1)",
  "}, interrupt = function(e) 'caught')",
  "cat(outcome, '\\n')",
  "cat('next', sample_weighted(c(0.1, 0, 2.5, 1, 0.4), 3, seed = 7, method = 'keys'), '\\n')"
)

# Runs the child on n weights, sends SIGINT after each "ready" line, and returns the other lines
# (each split into words) once the child has ended.
interrupted_child <- function(script, n) {
  child <- start_child(script, format(n, scientific = FALSE))
  on.exit(close(child))
  pid <- as.integer(readLines(child, 1))
  lines <- list()
  repeat {
    line <- readLines(child, 1)
    if (length(line) == 0) {
      break
    }
    if (identical(line, "ready")) {
      tools::pskill(pid, tools::SIGINT)
    } else {
      lines[[length(lines) + 1]] <- strsplit(trimws(line), " +")[[1]]
    }
  }
  lines
}

five_row <- function(method) {
  paste(sample_weighted(c(0.1, 0, 2.5, 1, 0.4), 3, seed = 7, method = method))
}

test_that("SIGINT during tree calls cuts the call under way with R's interrupt, and R goes on", {
  skip_on_os("windows")
  n <- 1e6
  lines <- interrupted_child(tree_child, n)
  last <- lines[[length(lines)]]
  report <- lines[[length(lines) - 1]]
  expect_identical(report[1], "cut", info = paste(unlist(lines), collapse = " "))
  # Checked here too: the stream stands where the finished calls leave it, not one call further.
  finished <- as.integer(report[2])
  after <- paste(report[-(1:2)], collapse = " ")
  expect_identical(after, after_whole_calls(finished, n))
  expect_false(identical(after, after_whole_calls(finished + 1, n)))
  expect_identical(last, c("next", five_row("tree")))
})

test_that("SIGINT during keys calls reaches the caller's tryCatch, and R goes on", {
  skip_on_os("windows")
  lines <- interrupted_child(keys_child, 2e6)
  expect_identical(lines, list("caught", c("next", five_row("keys"))))
})

# A SIGINT that comes while R code runs just before a call stays pending in R until R's next
# check; the call begins by taking it, so it ends before it draws, instead of running to its end
# with the interrupt after it (or never). The child signals itself: the signal has come when
# pskill returns.
pending_child <- c(
  "stream <- lotpick_stream(1)",
  "outcome <- tryCatch({",
  "  tools::pskill(Sys.getpid(), tools::SIGINT)",
  "  sample_weighted(rep(1, 1e6), 1e6, stream = stream)",
  "  'whole'",
  "}, interrupt = function(e) 'interrupted')",
  "cat(outcome, sample_weighted(1:9, 3, stream = stream), '\\n')"
)

test_that("a SIGINT pending in R when a call begins ends it before it draws", {
  skip_on_os("windows")
  child <- start_child(pending_child)
  line <- readLines(child)
  close(child)
  expect_identical(line, paste("interrupted", after_whole_calls(0, 1e6), ""))
})
