# sample_int() and sample_items(): the shapes of sample.int() and sample(), drawing
# sample_weighted()'s rows.

test_that("sample_int draws sample_weighted's row, and set.seed makes it reproducible", {
  prob <- c(0.1, 0, 2.5, 1, 0.4, 7, 3)
  for (method in c("tree", "keys")) {
    expect_identical(sample_int(7, 4, prob = prob, seed = 7, method = method),
      sample_weighted(prob, 4, seed = 7, method = method),
      info = method
    )
    # base R's names in base R's order: sample.int(n, size, replace, prob).
    expect_identical(sample_int(7, 4, FALSE, prob, seed = 7, method = method),
      sample_weighted(prob, 4, seed = 7, method = method),
      info = method
    )
    set.seed(1)
    first <- sample_int(7, 4, prob = prob, method = method)
    set.seed(1)
    expect_identical(sample_int(7, 4, prob = prob, method = method), first, info = method)
  }
  expect_type(first, "integer")
  expect_identical(sample_int(3, 0, prob = c(1, 2, 3)), integer(0))
  expect_identical(sample_int(0, 0, prob = numeric(0)), integer(0))
})

test_that("without prob every element weighs the same, and size defaults to all of them", {
  for (method in c("tree", "keys")) {
    expect_identical(sample_int(6, 3, seed = 2, method = method),
      sample_weighted(rep(1, 6), 3, seed = 2, method = method),
      info = method
    )
    permutation <- sample_int(6, seed = 2, method = method)
    expect_identical(permutation, sample_weighted(rep(1, 6), 6, seed = 2, method = method))
    expect_setequal(permutation, 1:6)
  }
  x <- c("ant", "bee", "cat", "dog")
  expect_identical(sample_items(x, seed = 3), x[sample_weighted(rep(1, 4), 4, seed = 3)])
  expect_identical(sample_items(x, 2, seed = 3), x[sample_weighted(rep(1, 4), 2, seed = 3)])
  expect_identical(sample_int(0), integer(0))
})

test_that("a stream advances across sample_int and sample_items calls", {
  prob <- c(0.1, 0, 2.5, 1, 0.4, 7, 3)
  a <- lotpick_stream(9)
  b <- lotpick_stream(9)
  on.exit({
    close(a)
    close(b)
  })
  expect_identical(sample_int(7, 2, prob = prob, stream = a), sample_weighted(prob, 2, stream = b))
  expect_identical(sample_items(letters[1:7], 2, prob = prob, stream = a),
    letters[sample_weighted(prob, 2, stream = b)]
  )
})

test_that("sample_items gives the drawn elements, names kept, any length", {
  x <- c(ant = "a", bee = "b", cat = "c", dog = "d")
  w <- c(1, 2, 3, 4)
  row <- sample_weighted(w, 3, seed = 5)
  expect_identical(sample_items(x, 3, prob = w, seed = 5), x[row])
  expect_identical(sample_items(as.list(x), 3, prob = w, seed = 5), as.list(x)[row])
  # One number is one element, not 1:x as sample() would read it.
  expect_identical(sample_items(10, 1, prob = 3, seed = 1), 10)
  expect_identical(sample_items(x, 2, prob = w, seed = 5, method = "keys"),
    x[sample_weighted(w, 2, seed = 5, method = "keys")]
  )
})

test_that("replace = TRUE is refused: lotpick draws without replacement", {
  for (f in list(
    function(replace) sample_int(5, 2, replace = replace),
    function(replace) sample_items(1:5, 2, replace = replace)
  )) {
    e <- expect_lotpick_error(f(TRUE), "InvalidArgument")
    expect_match(conditionMessage(e), "lotpick draws without replacement")
    for (replace in list(NA, c(FALSE, FALSE), "no", 0)) {
      expect_lotpick_error(f(replace), "InvalidArgument")
    }
  }
  # prob given by position, where sample.int() has replace, is told where it goes.
  e <- expect_lotpick_error(sample_int(3, 1, c(1, 2, 3)), "InvalidArgument")
  expect_match(conditionMessage(e), "prob = w")
})

test_that("n and prob must agree, and the draw's own errors pass through", {
  e <- expect_lotpick_error(sample_int(5, 2, prob = c(1, 2, 3)), "InvalidCount")
  expect_match(conditionMessage(e), "n = 5 weights, one for each element, not 3")
  for (n in list(-1, 2.5, NA, c(2, 2), "2")) {
    expect_lotpick_error(sample_int(n, 1, prob = c(1, 2)), "InvalidCount")
  }
  expect_lotpick_error(sample_items(1:3, 1, prob = c(1, 2)), "InvalidCount")
  expect_lotpick_error(sample_int(3, 4, prob = c(1, 2, 3)), "KTooLarge")
  expect_lotpick_error(sample_int(3, 4), "KTooLarge")
  expect_lotpick_error(sample_items(1:3, 1, prob = c(1, -2, 3)), "NegativeWeight")
  expect_lotpick_error(sample_int(3, 1, prob = c(1, 2, 3), threads = 2), "InvalidThreads")
})

test_that("the catalog's words for the host's types come with a line in R's terms", {
  cases <- list(
    list(call = quote(sample_int(3, 1.5, prob = c(1, 2, 3))), name = "InputKType",
         line = "size must be one whole number from 0"),
    list(call = quote(sample_items(1:3, "1")), name = "InputKType",
         line = "size must be one whole number from 0"),
    list(call = quote(sample_weighted(c(1, 2), NA)), name = "InputKType",
         line = "k must be one whole number from 0"),
    list(call = quote(sample_int(2, 1, prob = c("1", "2"))), name = "InputWType",
         line = "prob must be a numeric vector"),
    list(call = quote(sample_weighted(factor(c("5", "1")), 1, seed = 1)), name = "InputWType",
         line = "w must be a numeric vector"),
    list(call = quote(sample_int(2, 1, prob = c(1 + 1i, 2))), name = "InputWType",
         line = "prob must be a numeric vector")
  )
  for (case in cases) {
    e <- expect_lotpick_error(eval(case$call), case$name)
    lines <- strsplit(conditionMessage(e), "\n")[[1]]
    text <- lotpick:::lotpick_error_kinds$text[lotpick:::lotpick_error_kinds$name == case$name]
    # The catalog's text stays as it is; R's line comes last.
    expect_identical(lines[1], paste0("lotpick:", case$name, ": ", text))
    expect_true(startsWith(lines[length(lines)], case$line), info = deparse(case$call))
  }
})

test_that("weights with a class are refused, whatever numbers they hold", {
  for (w in list(
    factor(c(3, 1, 2)), as.Date(c("2020-01-01", "2020-01-02", "2020-01-03")),
    as.POSIXct(c(1, 2, 3), origin = "1970-01-01", tz = "UTC"), as.difftime(c(1, 2, 3), units = "secs")
  )) {
    for (method in c("tree", "keys")) {
      expect_lotpick_error(sample_weighted(w, 1, seed = 1, method = method), "InputWType")
    }
    expect_lotpick_error(sample_int(3, 1, prob = w, seed = 1), "InputWType")
  }
  # Logical weights are numbers (0 and 1), as sample.int() takes them.
  expect_identical(sample_int(3, 1, prob = c(FALSE, TRUE, FALSE), seed = 1), 2L)
})
