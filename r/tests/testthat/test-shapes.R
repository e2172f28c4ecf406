# sample_int() and sample_items(): the shapes of sample.int() and sample(), drawing
# sample_weighted()'s rows.

test_that("sample_int draws sample_weighted's row, and set.seed makes it reproducible", {
  prob <- c(0.1, 0, 2.5, 1, 0.4, 7, 3)
  for (method in c("tree", "keys")) {
    expect_identical(sample_int(7, 4, prob, seed = 7, method = method),
      sample_weighted(prob, 4, seed = 7, method = method),
      info = method
    )
    set.seed(1)
    first <- sample_int(7, 4, prob = prob, method = method)
    set.seed(1)
    expect_identical(sample_int(7, 4, prob = prob, method = method), first, info = method)
  }
  expect_type(first, "integer")
  expect_identical(sample_int(3, 0, c(1, 2, 3)), integer(0))
  expect_identical(sample_int(0, 0, numeric(0)), integer(0))
})

test_that("sample_items gives the drawn elements, names kept, any length", {
  x <- c(ant = "a", bee = "b", cat = "c", dog = "d")
  w <- c(1, 2, 3, 4)
  row <- sample_weighted(w, 3, seed = 5)
  expect_identical(sample_items(x, 3, w, seed = 5), x[row])
  expect_identical(sample_items(as.list(x), 3, w, seed = 5), as.list(x)[row])
  # One number is one element, not 1:x as sample() would read it.
  expect_identical(sample_items(10, 1, 3, seed = 1), 10)
  expect_identical(sample_items(x, 2, w, seed = 5, method = "keys"),
    x[sample_weighted(w, 2, seed = 5, method = "keys")]
  )
})

test_that("n and prob must agree, and the draw's own errors pass through", {
  e <- expect_lotpick_error(sample_int(5, 2, c(1, 2, 3)), "InvalidCount")
  expect_match(conditionMessage(e), "n = 5 weights, one for each element, not 3")
  for (n in list(-1, 2.5, NA, c(2, 2), "2")) {
    expect_lotpick_error(sample_int(n, 1, c(1, 2)), "InvalidCount")
  }
  expect_lotpick_error(sample_items(1:3, 1, c(1, 2)), "InvalidCount")
  expect_lotpick_error(sample_int(3, 4, c(1, 2, 3)), "KTooLarge")
  expect_lotpick_error(sample_items(1:3, 1, c(1, -2, 3)), "NegativeWeight")
  expect_lotpick_error(sample_int(3, 1, c(1, 2, 3), threads = 2), "InvalidThreads")
})
