# A stream's state lives in the session that made it: a stream saved and restored, in this
# session or another, is refused with a lotpick_error that says so, and never draws from (or
# closes) another stream that happens to have its id.

test_that("a stream restored in this session is refused and closes nothing", {
  # readRDS, and unserialize as a PSOCK worker (or any other receiver) does with what it gets.
  restorers <- list(
    readRDS = function(s) {
      file <- tempfile(fileext = ".rds")
      on.exit(unlink(file))
      saveRDS(s, file)
      readRDS(file)
    },
    unserialize = function(s) unserialize(serialize(s, NULL))
  )
  for (way in names(restorers)) {
    s <- lotpick_stream(7)
    restored <- restorers[[way]](s)
    e <- expect_lotpick_error(sample_weighted(1:5, 2, stream = restored), "InvalidStream")
    expect_match(conditionMessage(e), "another R session", info = way)
    expect_output(print(restored), "restored from another session, unusable")
    expect_false(close(restored))
    # The original is untouched: open, and its draws are those of seed 7.
    expect_identical(sample_weighted(1:5, 2, stream = s), sample_weighted(1:5, 2, seed = 7),
      info = way
    )
    close(s)
  }
})

test_that("a stream restored in a new session does not draw the rows of that session's stream", {
  s <- lotpick_stream(7)
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(s, file)
  close(s)
  child <- start_child(c(
    "other <- lotpick_stream(99)",
    "s <- readRDS(commandArgs(TRUE)[1])",
    "outcome <- tryCatch(sample_weighted(1:5, 2, stream = s), lotpick_InvalidStream = function(e) 'refused')",
    "cat(outcome, sample_weighted(1:5, 2, stream = other), '\\n')"
  ), file)
  last <- readLines(child, 1)
  close(child)
  # The refused call took nothing from the other stream either.
  expect_identical(last, paste("refused", paste(sample_weighted(1:5, 2, seed = 99), collapse = " "), ""))
})
