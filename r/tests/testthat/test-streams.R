# A stream's state lives in the session that made it: a stream saved and restored, in this
# session or another, is refused with a lotpick_error that says so, and never draws from (or
# closes) another stream that happens to have its id.

test_that("a stream restored by readRDS in the same session is refused and closes nothing", {
  s <- lotpick_stream(7)
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(s, file)
  restored <- readRDS(file)
  e <- expect_lotpick_error(sample_weighted(1:5, 2, stream = restored), "InvalidStream")
  expect_match(conditionMessage(e), "another R session")
  expect_output(print(restored), "restored from another session, unusable")
  expect_false(close(restored))
  # The original is untouched: open, and its draws are those of seed 7.
  expect_identical(sample_weighted(1:5, 2, stream = s), sample_weighted(1:5, 2, seed = 7))
  close(s)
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
