# The front ends' one table of cases (tests/cases/front_end_cases.tsv in the clone, whose header
# says how to read it), run through the R package: every case, with its outcome, its row and
# its detail line as R gives them.

read_cases <- function(file) {
  lines <- readLines(file)
  utils::read.delim(
    text = lines[!startsWith(lines, "#")], sep = "\t", quote = "", comment.char = "",
    colClasses = "character", na.strings = character(0)
  )
}

# "1 2*3 nan" as c(1, 2, 2, 2, NaN); "-" as no weights.
case_weights <- function(text) {
  if (text == "-") {
    return(numeric(0))
  }
  parts <- strsplit(strsplit(text, " ", fixed = TRUE)[[1]], "*", fixed = TRUE)
  unlist(lapply(parts, function(p) {
    rep(as.numeric(p[1]), if (length(p) > 1) as.numeric(p[2]) else 1)
  }))
}

case_shaped <- function(w, shape) {
  switch(shape,
    row = w,
    column = matrix(w, ncol = 1),
    matrix = matrix(w, nrow = 2, byrow = TRUE)
  )
}

# A number as R reads it, or the text itself, which R passes as a string.
case_k <- function(text) {
  number <- suppressWarnings(as.numeric(text))
  if (is.na(number) && !is.nan(number)) text else number
}

# The class that R gives a misuse that the front-end core refuses.
misuse_class <- c(
  KeysTakeNoStream = "InvalidStream", ThreadsOnlyWithKeys = "InvalidThreads",
  TooFewThreads = "InvalidThreads", ThreadsNotWhole = "InvalidThreads"
)

# The outcome for R: the outcome field's first, or its "r=" one.
case_outcome <- function(field) {
  outcomes <- strsplit(field, ",", fixed = TRUE)[[1]]
  own <- outcomes[startsWith(outcomes, "r=")]
  if (length(own) > 0) sub("^r=", "", own[1]) else outcomes[1]
}

run_case <- function(case) {
  w <- case_weights(case$weights)
  arguments <- list(case_shaped(w, case$shape), case_k(case$k), method = case$method)
  if (case$threads != "-") {
    arguments$threads <- as.numeric(case$threads)
  }
  if (case$stream == "yes") {
    arguments$stream <- lotpick_stream(case$seed)
    on.exit(close(arguments$stream))
  } else {
    arguments$seed <- case$seed
  }
  tryCatch(do.call(sample_weighted, arguments), lotpick_error = function(e) e)
}

check_case <- function(case, got) {
  info <- case$case
  w <- case_weights(case$weights)
  outcome <- case_outcome(case$outcome)
  if (outcome == "row") {
    expect_type(got, "integer")
    if (case$row %in% c("*", "inf*")) {
      k <- case_k(case$k)
      expect_length(got, k)
      expect_false(anyDuplicated(got) > 0, info = info)
      expect_true(all(w[got] > 0), info = info)
      if (case$row == "inf*") {
        first <- got[seq_len(min(k, sum(w == Inf)))]
        expect_true(length(first) > 0 && all(w[first] == Inf), info = info)
      }
    } else {
      expected <- if (case$row == "") integer(0) else as.integer(strsplit(case$row, " ")[[1]]) + 1L
      expect_identical(got, expected, info = info)
    }
    return()
  }
  expect_s3_class(got, "lotpick_error")
  if (startsWith(outcome, "misuse:")) {
    name <- misuse_class[[sub("^misuse:", "", outcome)]]
    expect_s3_class(got, paste0("lotpick_", name))
    # The core's text begins the message (ThreadsNotWhole's goes on with the count as R shows it).
    expect_true(startsWith(conditionMessage(got), case$detail), info = info)
    return()
  }
  expect_identical(class(got)[1], paste0("lotpick_", outcome), info = info)
  kinds <- lotpick:::lotpick_error_kinds
  text <- kinds$text[kinds$name == outcome]
  expect_identical(strsplit(conditionMessage(got), "\n")[[1]][1],
    paste0("lotpick:", outcome, ": ", text),
    info = info
  )
  detail <- if (case$detail == "-") {
    NA_character_
  } else {
    element <- regmatches(case$detail, regexpr("(?<=@)[0-9]+", case$detail, perl = TRUE))
    sub("@[0-9]+", paste("element", as.integer(element) + 1L), case$detail)
  }
  expect_identical(got$detail, detail, info = info)
}

test_that("every case of the front ends' table has its outcome through R", {
  cases <- read_cases(test_path("front_end_cases.tsv"))
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    check_case(case, run_case(case))
  }
})
