# Every failure is a condition of class c("lotpick_<Name>", "lotpick_error", "error",
# "condition"); the module's carry its identifier and the catalog's text, as the command shows.

test_that("the module's errors have their classes and identifiers, for both methods", {
  # `keys` is the keys method's class where it differs from the tree's (NA: not a keys case).
  cases <- list(
    list(w = c(1, 2, 3), k = 4, name = "KTooLarge"),
    list(w = c("1", "2"), k = 1, name = "InputWType"),
    list(w = matrix(1:4, 2), k = 1, name = "InputWType"),
    list(w = array(1, c(2, 1, 2)), k = 1, name = "InputWType"),
    list(w = list(1, 2), k = 1, name = "InputWType"),
    list(w = c(1, 2), k = -1, name = "InputKType"),
    list(w = c(1, 2), k = 1.5, name = "InputKType"),
    list(w = c(1, 2), k = NA, name = "InputKType"),
    list(w = c(1, 2), k = NA_integer_, name = "InputKType"),
    list(w = c(1, 2), k = c(1, 1), name = "InputKType"),
    list(w = c(1, 2), k = TRUE, name = "InputKType"),
    list(w = c(1, 2), k = "1", name = "InputKType"),
    # The keys method's rows are no host arrays of 32-bit length: k past n is its refusal.
    list(w = c(1, 2), k = 3e9, name = "OutputSize", keys = "KTooLarge"),
    list(w = c(1, -1), k = 1, name = "NegativeWeight"),
    list(w = c(1, 0, 0), k = 2, name = "PosWeights"),
    # Sums that overflow are the tree's alone; keys divide, and draw.
    list(w = c(1e308, 1e308, 1e308), k = 3, name = "BinaryTreeAlgorithmFailed", keys = NA)
  )
  for (case in cases) {
    for (method in c("tree", "keys")) {
      name <- if (method == "keys" && !is.null(case$keys)) case$keys else case$name
      if (is.na(name)) next
      e <- expect_lotpick_error(sample_weighted(case$w, case$k, seed = 0, method = method), name)
      expect_identical(e$identifier, paste0("lotpick:", name))
      expect_match(conditionMessage(e), paste0("^lotpick:", name, ": "))
    }
  }
  expect_setequal(sample_weighted(c(1e308, 1e308, 1e308), 3, seed = 0, method = "keys"), 1:3)
  expect_lotpick_error(sample_weighted(c(1L, NA), 1, method = "keys"), "NAWeight")
})

test_that("the message is the command's, with its detail line", {
  for (case in list(list(w = c(1, 2, 3), k = 6), list(w = c(1, -2, 3), k = 1),
                    list(w = c(1, 0, 0), k = 2), list(w = c(1, 2), k = 1.5))) {
    e <- error_of(sample_weighted(case$w, case$k, seed = 0))
    run <- run_command(c("-k", case$k), case$w)
    expect_equal(run$status, 1)
    # The command's first line is the error; a line "detail: ..." naming the values may follow,
    # which the condition carries as its message's second line and as `detail`.
    lines <- strsplit(conditionMessage(e), "\n")[[1]]
    expect_identical(paste0("error: ", lines[1]), run$err[1])
    if (length(run$err) > 1) {
      expect_identical(paste0("detail: ", e$detail), run$err[2])
      expect_identical(lines[2], e$detail)
    } else {
      expect_identical(e$detail, NA_character_)
    }
  }
})

test_that("NA weights are refused before the call; NaN is a number the module judges", {
  e <- expect_lotpick_error(sample_weighted(c(1, NA, 2), 1, seed = 0), "NAWeight")
  expect_match(conditionMessage(e), "element 2")
  expect_lotpick_error(sample_weighted(c(1L, NA_integer_), 1), "NAWeight")
  expect_lotpick_error(sample_weighted(c(TRUE, NA), 1), "NAWeight")
  s <- lotpick_stream(3)
  expect_lotpick_error(sample_weighted(matrix(c(1, NA)), 1, stream = s), "NAWeight")
  # The refused call took no variate from the stream.
  expect_identical(sample_weighted(1:5, 2, stream = s), sample_weighted(1:5, 2, seed = 3))
  close(s)
  for (method in c("tree", "keys")) {
    expect_lotpick_error(sample_weighted(c(1, 2, NaN), 1, seed = 0, method = method),
      "BinaryTreeAlgorithmFailed"
    )
    expect_lotpick_error(sample_weighted(c(NaN, -1), 1, seed = 0, method = method),
      "NegativeWeight"
    )
  }
})

test_that("seeds out of range or of the wrong kind are refused", {
  for (seed in list(-1, 1.5, 2^53 + 2, NA, c(1, 2), "abc", "-1", "18446744073709551616", TRUE)) {
    expect_lotpick_error(sample_weighted(c(1, 2), 1, seed = seed), "InvalidSeed")
  }
  expect_lotpick_error(lotpick_stream(-1), "InvalidSeed")
})

test_that("a stream must be a lotpick_stream, given without a seed, and open", {
  expect_lotpick_error(sample_weighted(c(1, 2), 1, stream = 1), "InvalidStream")
  s <- lotpick_stream(1)
  expect_lotpick_error(sample_weighted(c(1, 2), 1, seed = 1, stream = s), "InvalidStream")
  close(s)
  e <- expect_lotpick_error(sample_weighted(c(1, 2), 1, stream = s), "StreamGone")
  expect_identical(e$identifier, "contextmgr:NullResource")
})

test_that("errors are caught by their own class too", {
  caught <- tryCatch(sample_weighted(1:3, 4), lotpick_KTooLarge = function(e) "caught")
  expect_identical(caught, "caught")
  expect_error(sample_weighted(1:3, 4), class = "lotpick_KTooLarge")
})
