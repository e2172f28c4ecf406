# The same weights and seed give the command's row: a table of weights, sizes and seeds.

set.seed(20)
rows_cases <- list(
  list(w = c(1, 2, 3, 4, 5), k = 2, seed = 0),
  list(w = c(0.1, 0, 2.5, 1, 0.4), k = 3, seed = 7),
  list(w = c(0.1, 0, 2.5, 1, 0.4), k = 4, seed = "18446744073709551615"),
  list(w = c(Inf, 1, Inf, 0, 2), k = 4, seed = 3),
  list(w = 1:6, k = 6, seed = 2^53),
  list(w = runif(1000), k = 100, seed = 123456789),
  list(w = rlnorm(70000), k = 7000, seed = "4944456428817469418"),
  list(w = 5, k = 1, seed = 1)
)

test_that("rows are the command's for every case", {
  for (case in rows_cases) {
    seed <- if (is.character(case$seed)) case$seed else format(case$seed, scientific = FALSE)
    expected <- command_row(case$w, case$k, seed)
    got <- sample_weighted(case$w, case$k, seed = case$seed)
    expect_identical(got, expected, info = paste("n =", length(case$w), "seed", seed))
  }
})

test_that("the result is integer, 1-based and distinct, k = 0 included", {
  row <- sample_weighted(runif(50), 50, seed = 4)
  expect_type(row, "integer")
  expect_setequal(row, 1:50)
  expect_identical(sample_weighted(c(1, 2), 0, seed = 1), integer(0))
  expect_identical(sample_weighted(numeric(0), 0L, seed = 1), integer(0))
})

test_that("names, integer weights, a column matrix and an integer k change nothing", {
  w <- c(3, 1, 4, 1, 5, 9, 2, 6)
  row <- sample_weighted(w, 4, seed = 11)
  expect_identical(sample_weighted(setNames(w, letters[1:8]), 4, seed = 11), row)
  expect_identical(sample_weighted(as.integer(w), 4L, seed = 11), row)
  expect_identical(sample_weighted(matrix(w, ncol = 1), 4, seed = 11), row)
  expect_identical(sample_weighted(matrix(w, nrow = 1), 4, seed = "11"), row)
  expect_identical(sample_weighted(array(w, c(1, 8, 1)), 4, seed = 11), row)
  expect_identical(sample_weighted(array(w), 4, seed = 11), row)
  expect_identical(sample_weighted(w > 2, 3, seed = 11), sample_weighted(as.double(w > 2), 3,
    seed = 11
  ))
})

test_that("without a seed, R's generator fixes the row", {
  w <- runif(100)
  set.seed(1)
  first <- sample_weighted(w, 10)
  second <- sample_weighted(w, 10)
  set.seed(1)
  expect_identical(sample_weighted(w, 10), first)
  expect_identical(sample_weighted(w, 10), second)
  expect_false(identical(first, second))
})

test_that("a stream advances across calls as the command's --repeat does", {
  w <- c(0.1, 0, 2.5, 1, 0.4, 7, 3)
  run <- run_command(c("--seed", "7", "--stream", "--repeat", "3", "-k", "3"), w)
  expect_equal(run$status, 0)
  expected <- lapply(strsplit(trimws(run$out), " +"), as.integer)
  stream <- lotpick_stream(7)
  got <- lapply(1:3, function(i) sample_weighted(w, 3, stream = stream))
  expect_identical(got, expected)
  expect_true(close(stream))
  expect_false(close(stream))
  expect_output(print(stream), "<lotpick_stream seed 7, closed>")
})

test_that("a stream without a seed takes it from R's generator", {
  set.seed(5)
  a <- lotpick_stream()
  set.seed(5)
  b <- lotpick_stream()
  expect_identical(a$seed, b$seed)
  expect_identical(sample_weighted(1:9, 3, stream = a), sample_weighted(1:9, 3, stream = b))
  close(a)
  close(b)
})

test_that("streams left to the garbage collector go without harm", {
  for (i in 1:20) lotpick_stream(i)
  gc()
  expect_identical(sample_weighted(c(1, 2, 3, 4, 5), 2, seed = 0), c(2L, 5L))
})
