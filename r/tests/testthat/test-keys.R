# method = "keys": the rows of `lotpick --method keys`, whatever the thread count (its refusals
# are in test-errors.R, beside the tree's).

set.seed(21)
keys_cases <- list(
  list(w = c(1, 2, 3, 4, 5), k = 2, seed = 0),
  list(w = c(0.1, 0, 2.5, 1, 0.4), k = 3, seed = 7),
  list(w = c(Inf, 1, Inf, 0, 2), k = 4, seed = "18446744073709551615"),
  list(w = 1:6, k = 6, seed = 2^53),
  list(w = rlnorm(70000), k = 7000, seed = "4944456428817469418")
)

test_that("rows are the command's --method keys rows, on one thread and on several", {
  for (case in keys_cases) {
    seed <- if (is.character(case$seed)) case$seed else format(case$seed, scientific = FALSE)
    expected <- command_row(case$w, case$k, seed, c("--method", "keys"))
    info <- paste("n =", length(case$w), "seed", seed)
    expect_identical(sample_weighted(case$w, case$k, seed = case$seed, method = "keys"),
      expected,
      info = info
    )
    expect_identical(sample_weighted(case$w, case$k, seed = case$seed, method = "keys", threads = 1),
      expected,
      info = info
    )
  }
})

test_that("the keys' seed comes from R's generator without a seed", {
  w <- runif(200)
  set.seed(3)
  first <- sample_weighted(w, 20, method = "keys")
  set.seed(3)
  expect_identical(sample_weighted(w, 20, method = "keys", threads = 3), first)
  expect_type(first, "integer")
  expect_identical(sample_weighted(w, 0, seed = 1, method = "keys"), integer(0))
})

test_that("keys take no stream, the tree no threads, and threads must be a count", {
  s <- lotpick_stream(1)
  expect_lotpick_error(sample_weighted(1:3, 1, stream = s, method = "keys"), "InvalidStream")
  close(s)
  expect_lotpick_error(sample_weighted(1:3, 1, threads = 2), "InvalidThreads")
  # The front-end core's one wording of the rule, and the count as R shows it.
  rule <- "threads must be a whole number of at least 1 (more than 4096 count as 4096), not "
  refused <- list(
    list(0, "0"), list(-1, "-1"), list(-1e30, "-1e+30"), list(-Inf, "-Inf"), list(1.5, "1.5"),
    list(NA_real_, "NA"), list(NaN, "NaN"), list(NA, "an object of type 'logical', length 1"),
    list("2", "an object of type 'character', length 1"),
    list(c(1, 2), "an object of type 'double', length 2")
  )
  for (threads in refused) {
    e <- expect_lotpick_error(
      sample_weighted(1:3, 1, method = "keys", threads = threads[[1]]), "InvalidThreads"
    )
    expect_identical(conditionMessage(e), paste0(rule, threads[[2]]))
  }
  for (threads in list(1e6, 1e30, Inf)) {
    expect_identical(sample_weighted(1:3, 2, seed = 1, method = "keys", threads = threads),
      sample_weighted(1:3, 2, seed = 1, method = "keys")
    )
  }
  expect_error(sample_weighted(1:3, 1, method = "heap"), "should be one of")
})
