# A stream's state lives in the session that made it: a stream saved and restored, in this
# session or another, is refused with a lotpick_error that says so, and never draws from (or
# closes) another stream that happens to have its id.

test_that("a stream restored in this session is refused as a copy and closes nothing", {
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
    expect_match(conditionMessage(e), "^this lotpick_stream is a copy restored by readRDS", info = way)
    expect_match(conditionMessage(e), "make a new one with lotpick_stream\\(seed\\)$", info = way)
    expect_false(grepl("another", conditionMessage(e)), info = way)
    expect_output(print(restored), "restored copy, unusable")
    expect_false(close(restored))
    # The original is untouched: open, and its draws are those of seed 7.
    expect_identical(sample_weighted(1:5, 2, stream = s), sample_weighted(1:5, 2, seed = 7),
      info = way
    )
    close(s)
    # With the original closed, the copy is refused the same way.
    e <- expect_lotpick_error(sample_weighted(1:5, 2, stream = restored), "InvalidStream")
    expect_match(conditionMessage(e), "^this lotpick_stream is a copy restored", info = way)
  }
})

test_that("a stream restored in a new session is refused as another session's, drawing nothing", {
  s <- lotpick_stream(7)
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(s, file)
  close(s)
  child <- start_child(c(
    "other <- lotpick_stream(99)",
    "s <- readRDS(commandArgs(TRUE)[1])",
    "refusal <- 'this lotpick_stream was made in another R session'",
    "outcome <- tryCatch(sample_weighted(1:5, 2, stream = s), lotpick_InvalidStream = function(e) {",
    "  if (startsWith(conditionMessage(e), refusal)) 'refused' else conditionMessage(e)",
    "})",
    "print(s)",
    "cat(outcome, sample_weighted(1:5, 2, stream = other), '\\n')"
  ), file)
  lines <- readLines(child, 2)
  close(child)
  expect_identical(lines[1], paste0("<lotpick_stream seed ", s$seed, ", restored from another session, unusable>"))
  last <- lines[2]
  # The refused call took nothing from the other stream either.
  expect_identical(last, paste("refused", paste(sample_weighted(1:5, 2, seed = 99), collapse = " "), ""))
})
