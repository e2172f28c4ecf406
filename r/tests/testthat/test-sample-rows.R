# sample_rows(): a data frame's rows, without groups as sample_weighted() draws them, within groups
# as dplyr forms them, every group's rows the keys of their positions in the frame.

# A frame of `n` rows in `groups` groups of labels of several kinds, with weights of every sort
# (zeros among them).
rows_fixture <- function(n, groups, seed) {
  set.seed(seed)
  label <- sample.int(groups, n, replace = TRUE)
  data.frame(
    w = ifelse(runif(n) < 0.1, 0, rlnorm(n)),
    g = sprintf("g%03d", label),
    h = label %% 3,
    position = seq_len(n)
  )
}

test_that("without groups the rows are sample_weighted's, the frame's class and row names kept", {
  df <- rows_fixture(200, 5, 1)
  for (method in c("tree", "keys")) {
    row <- sample_weighted(df$w, 20, seed = 3, method = method)
    expect_identical(sample_rows(df, 20, "w", seed = 3, method = method), df[row, ])
    expect_identical(sample_rows(df, 20, w, seed = 3, method = method), df[row, ])
    expect_identical(sample_rows(df, 20, df$w, seed = 3, method = method), df[row, ])
  }
  expect_identical(sample_rows(df, 5, seed = 3), df[sample_weighted(rep(1, 200), 5, seed = 3), ])
  expect_identical(sample_rows(df, prop = 0.1, weight_by = "w", seed = 3),
    df[sample_weighted(df$w, 20, seed = 3), ]
  )
  expect_lotpick_error(sample_rows(df[1:3, ], 4, "w", seed = 1), "KTooLarge")
  # A refusal names the frame's row, as within groups.
  df$w[7] <- -1
  for (method in c("tree", "keys")) {
    e <- expect_lotpick_error(sample_rows(df, 2, "w", seed = 1, method = method), "NegativeWeight")
    expect_match(e$detail, "^row 7 is the first negative weight")
  }
  df$w[7] <- NA
  e <- expect_lotpick_error(sample_rows(df, 2, "w", seed = 1), "NAWeight")
  expect_match(conditionMessage(e), "(row 7 is)", fixed = TRUE)
  df$w[7] <- 1
  skip_if_not_installed("dplyr")
  tibble <- dplyr::as_tibble(df)
  expect_identical(sample_rows(tibble, 20, "w", seed = 3), tibble[sample_weighted(df$w, 20, seed = 3), ])
})

test_that("each group's rows are the keys method's row of the weights of that group alone", {
  df <- rows_fixture(20000, 150, 2)
  out <- sample_rows(df, 7, "w", by = "g", seed = 11)
  drawn <- split(out$position, factor(out$g, unique(out$g)))
  expect_identical(names(drawn), sort(unique(df$g)))
  for (label in names(drawn)) {
    alone <- ifelse(df$g == label, df$w, 0)
    k <- min(7, sum(alone > 0))
    expect_identical(drawn[[label]], sample_weighted(alone, k, seed = 11, method = "keys"),
      info = label
    )
  }
})

test_that("a group's rows are the command's keys rows, whatever the other groups", {
  df <- rows_fixture(3000, 4, 3)
  out <- sample_rows(df, 25, "w", by = "g", seed = "18446744073709551615", threads = 2)
  for (label in unique(df$g)) {
    alone <- ifelse(df$g == label, df$w, 0)
    expect_identical(out$position[out$g == label],
      command_row(alone, 25, "18446744073709551615", c("--method", "keys")),
      info = label
    )
  }
  # The rows of a group depend on its rows' positions alone: a frame of other groups besides.
  other <- df
  other$g[other$g != "g001"] <- "other"
  again <- sample_rows(other, 25, "w", by = "g", seed = "18446744073709551615")
  expect_identical(again$position[again$g == "g001"], out$position[out$g == "g001"])
})

test_that("a group smaller than size gives its rows of positive weight; prop is rounded down", {
  df <- data.frame(w = c(1, 2, 0, 3, 4, 0, 0, 5, 6, 7, 8), g = c(rep("a", 3), "b", rep("c", 3), rep("d", 4)))
  df$position <- seq_len(nrow(df))
  out <- sample_rows(df, 3, "w", by = "g", seed = 4)
  expect_identical(table(out$g)[c("a", "b", "c", "d")], table(c("a", "a", "b", "c", "d", "d", "d"))[c("a", "b", "c", "d")])
  expect_setequal(out$position[out$g == "a"], 1:2)
  expect_identical(out$position[out$g == "c"], 5L)
  expect_identical(unique(out$g), c("a", "b", "c", "d"))
  # floor(prop * rows) of each group: 1 of 3, 0 of 1, 1 of 3, 2 of 4.
  counts <- table(factor(sample_rows(df, prop = 0.5, weight_by = "w", by = "g", seed = 4)$g, c("a", "b", "c", "d")))
  expect_identical(as.vector(counts), c(1L, 0L, 1L, 2L))
  expect_identical(nrow(sample_rows(df, 0, "w", by = "g", seed = 4)), 0L)
  expect_identical(nrow(sample_rows(df[0, ], 2, "w", by = "g", seed = 4)), 0L)
})

test_that("groups are numbered in the order dplyr's group_by gives them, NA kept as a group", {
  skip_if_not_installed("dplyr")
  set.seed(5)
  n <- 2000
  df <- data.frame(
    text = sample(c("b", "a", "B", "_", NA), n, replace = TRUE),
    number = sample(c(2.5, -1, NA, NaN, 0), n, replace = TRUE),
    level = factor(sample(c("z", "y", NA), n, replace = TRUE), levels = c("z", "q", "y")),
    flag = sample(c(TRUE, FALSE, NA), n, replace = TRUE),
    day = as.Date("2020-01-01") + sample(c(0, 3, NA), n, replace = TRUE),
    w = runif(n)
  )
  for (by in list("text", "number", "level", "flag", "day", c("level", "text"), c("number", "flag", "day"))) {
    expected <- dplyr::group_indices(dplyr::group_by(df, dplyr::across(dplyr::all_of(by)))) - 1L
    expect_identical(lotpick:::frame_groups(df, by, NULL)$membership, expected, info = paste(by, collapse = ","))
    grouped <- sample_rows(dplyr::group_by(df, dplyr::across(dplyr::all_of(by))), 2, "w", seed = 6)
    expect_identical(dplyr::as_tibble(sample_rows(df, 2, "w", by = by, seed = 6), rownames = NULL),
      dplyr::ungroup(grouped),
      info = paste(by, collapse = ",")
    )
  }
})

test_that("a grouped data frame comes back grouped, its groups where its rows now are", {
  skip_if_not_installed("dplyr")
  df <- rows_fixture(500, 6, 7)
  df$w[df$g == "g003"] <- 0
  for (drop in c(TRUE, FALSE)) {
    grouped <- dplyr::group_by(df, g, h, .drop = drop)
    out <- sample_rows(grouped, 3, weight_by = w, seed = 8)
    expect_s3_class(out, "grouped_df")
    expect_identical(dplyr::group_vars(out), c("g", "h"))
    expect_identical(out, dplyr::group_by(dplyr::ungroup(out), g, h, .drop = drop))
    expect_false("g003" %in% out$g)
    expect_identical(dplyr::ungroup(out), dplyr::as_tibble(sample_rows(df, 3, "w", by = c("g", "h"), seed = 8)))
  }
  # An empty level of a factor kept by .drop = FALSE stays a group, without rows.
  df$f <- factor(df$g, levels = c(sort(unique(df$g)), "none"))
  out <- sample_rows(dplyr::group_by(df, f, .drop = FALSE), 1, "w", seed = 8)
  expect_identical(out, dplyr::group_by(dplyr::ungroup(out), f, .drop = FALSE))
  expect_identical(nrow(attr(out, "groups")), 7L)
})

test_that("refusals name the group by its label and the row", {
  df <- data.frame(w = c(1, 2, -3, 4), g = c("a", "b", "b", "c"))
  e <- expect_lotpick_error(sample_rows(df, 1, "w", by = "g", seed = 1), "NegativeWeight")
  expect_match(conditionMessage(e), "row 3")
  expect_match(conditionMessage(e), "group g = 'b'", fixed = TRUE)
  rownames(df) <- c("p", "q", "r", "s")
  e <- expect_lotpick_error(sample_rows(df, 1, "w", by = "g", seed = 1), "NegativeWeight")
  expect_match(conditionMessage(e), "row 'r'", fixed = TRUE)
  df$w[3] <- NA
  e <- expect_lotpick_error(sample_rows(df, 1, "w", by = "g", seed = 1), "NAWeight")
  expect_match(conditionMessage(e), "row 'r'", fixed = TRUE)
  df$w[3] <- NaN
  for (by in list("g", NULL)) {
    e <- expect_lotpick_error(sample_rows(df, 1, "w", by = by, seed = 1, method = "keys"),
      "BinaryTreeAlgorithmFailed"
    )
    # The detail names the row and says how to go on.
    expect_match(e$detail, "^row 'r' is the first NaN weight: give it a number")
  }
  df$w <- c(1, 2, 3, 4)
  expect_lotpick_error(sample_rows(df, 1, "w", by = "g", method = "tree"), "InvalidArgument")
  expect_lotpick_error(sample_rows(df, 1, "w", by = "nope"), "InvalidArgument")
  expect_lotpick_error(sample_rows(df, 1, "nope"), "InvalidArgument")
  expect_lotpick_error(sample_rows(df, 1, c(1, 2)), "InvalidCount")
  expect_lotpick_error(sample_rows(df, 1, prop = 0.5), "InvalidArgument")
  expect_lotpick_error(sample_rows(df), "InvalidArgument")
  expect_lotpick_error(sample_rows(df$w, 1), "InvalidArgument")
  e <- expect_lotpick_error(sample_rows(df, 1.5, "w", by = "g"), "InputKType")
  expect_match(conditionMessage(e), "size must be one whole number from 0")
  df$w <- factor(df$w)
  e <- expect_lotpick_error(sample_rows(df, 1, "w", by = "g"), "InputWType")
  expect_match(conditionMessage(e), "weight_by must be a numeric vector")
  expect_lotpick_error(sample_rows(df, 1, "w"), "InputWType")
  skip_if_not_installed("dplyr")
  expect_lotpick_error(sample_rows(dplyr::group_by(df, g), 1, by = "g"), "InvalidArgument")
})

test_that("without a seed, R's generator fixes the groups' rows", {
  df <- rows_fixture(300, 10, 9)
  set.seed(2)
  first <- sample_rows(df, 3, "w", by = "g")
  set.seed(2)
  expect_identical(sample_rows(df, 3, "w", by = "g"), first)
})
