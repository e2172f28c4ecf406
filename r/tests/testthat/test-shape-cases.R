# The front ends' table of call shapes (tests/cases/shape_cases.tsv in the clone, whose header
# says how to read it), run in R's shapes: every case for r (or all) whose forms R has, each call
# as R's user types it: sample_weighted(w, k), sample_int(n, size, prob = w),
# sample_rows(df, size, "w") and sample_rows(df, size, "w", by = "g").

# "1 2*3" as c("1", "2", "2", "2").
shape_tokens <- function(text) {
  tokens <- strsplit(text, " ", fixed = TRUE)[[1]]
  unlist(lapply(tokens, function(token) {
    parts <- regmatches(token, regexec("^(.*)\\*([0-9]+)$", token))[[1]]
    if (length(parts) == 3) rep(parts[2], as.integer(parts[3])) else token
  }))
}

# A number as Python's float() reads it: nan, inf, -inf, -0.
shape_number <- function(text) {
  switch(tolower(text),
    nan = NaN,
    inf = Inf,
    "+inf" = Inf,
    "-inf" = -Inf,
    as.numeric(text)
  )
}

# TYPE:VALUES as R holds that type, NULL for "-", or the string "skip" for a type R has no form for.
shape_values <- function(field) {
  if (field == "-") {
    return(NULL)
  }
  kind <- sub(":.*", "", field)
  text <- sub("^[^:]*:", "", field)
  switch(kind,
    float = vapply(shape_tokens(text), shape_number, 0, USE.NAMES = FALSE),
    int = as.integer(shape_tokens(text)),
    str = shape_tokens(text),
    complex = as.complex(sub("j$", "i", shape_tokens(text))),
    datetime = as.POSIXct(shape_tokens(text), tz = "UTC"),
    bool = shape_tokens(text) == "true",
    na = {
      tokens <- shape_tokens(text)
      values <- suppressWarnings(vapply(tokens, shape_number, 0, USE.NAMES = FALSE))
      values[tokens == "NA"] <- NA_real_
      values
    },
    category = {
      parts <- strsplit(text, "|", fixed = TRUE)[[1]]
      factor(shape_tokens(trimws(parts[1])), levels = shape_tokens(trimws(parts[2])))
    },
    "skip"
  )
}

# Group labels as R holds them: a missing float label (nan) is NA, R's missing value.
shape_labels <- function(field) {
  labels <- shape_values(field)
  if (is.double(labels)) labels[is.nan(labels)] <- NA_real_
  labels
}

# list(name = "k" or "prop", value) for the size, or NULL for a form that R has not.
shape_size <- function(field) {
  name <- sub("=.*", "", field)
  text <- sub("^[^=]*=", "", field)
  form <- if (grepl(":", text, fixed = TRUE)) sub(":.*", "", text) else "number"
  value <- sub("^[^:]*:", "", text)
  if (name == "k" && form == "text") {
    return(list(name = "k", value = value))
  }
  if (form != "number" || !name %in% c("k", "frac")) {
    return(NULL)
  }
  list(name = if (name == "k") "k" else "prop", value = shape_number(value))
}

shape_options <- function(field) {
  if (field == "-") {
    return(list())
  }
  pairs <- strsplit(strsplit(field, " ", fixed = TRUE)[[1]], "=", fixed = TRUE)
  options <- lapply(pairs, function(pair) if (pair[2] %in% c("true", "false")) pair[2] == "true" else pair[2])
  names(options) <- vapply(pairs, `[`, "", 1)
  if (!is.null(options$threads)) options$threads <- as.numeric(options$threads)
  options
}

# The outcome for R: the first entry, or r's own after "r=".
shape_outcome <- function(field) {
  entries <- strsplit(field, ",", fixed = TRUE)[[1]]
  own <- entries[startsWith(entries, "r=")]
  if (length(own) > 0) sub("^r=", "", own[1]) else entries[1]
}

# The call in R's shape, as a function of nothing (NULL when R has no form for the case).
shape_call <- function(case) {
  w <- shape_values(case$weights)
  labels <- shape_labels(case$labels)
  size <- shape_size(case$size)
  options <- shape_options(case$options)
  if (identical(w, "skip") || identical(labels, "skip") || is.null(size)) {
    return(NULL)
  }
  frame <- function() {
    n <- if (is.null(w)) length(labels) else length(w)
    df <- data.frame(.position = seq_len(n) - 1L)
    if (!is.null(w)) df$w <- w
    if (!is.null(labels)) df$g <- labels
    df
  }
  sized <- function(arguments, size_name) {
    arguments[[if (size$name == "k") size_name else "prop"]] <- size$value
    c(arguments, options)
  }
  switch(case$call,
    sample = if (!is.null(w) && size$name == "k") {
      function() do.call(sample_weighted, sized(list(w), "k"))
    },
    items = if (!is.null(w) && size$name == "k") {
      function() do.call(sample_int, sized(list(length(w), prob = w), "size"))
    },
    rows = function() {
      df <- frame()
      do.call(sample_rows, sized(list(df, weight_by = if (!is.null(w)) "w"), "size"))$.position
    },
    groups = function() {
      df <- frame()
      do.call(sample_rows, sized(list(df, weight_by = if (!is.null(w)) "w", by = "g"), "size"))$.position
    },
    NULL
  )
}

# The detail as R names its places, @I as "element I+1" (a vector's) or "row I+1" (a frame's),
# split at @G (the group, which R names by its label: "group g = 'a'"): the parts the message holds.
shape_detail <- function(detail, case) {
  place <- if (case$call %in% c("rows", "groups")) "row" else "element"
  positions <- regmatches(detail, gregexpr("@[0-9]+", detail))[[1]]
  for (at in positions) {
    detail <- sub(at, paste(place, as.integer(sub("@", "", at)) + 1L), detail, fixed = TRUE)
  }
  parts <- strsplit(detail, "@G", fixed = TRUE)[[1]]
  parts[nzchar(parts)]
}

# The expected row, 1-based for a vector's draw, the frame's 0-based positions for rows.
check_shape_row <- function(case, got, outcome_row) {
  info <- case$case
  expect_false(inherits(got, "condition"), info = paste(info, conditionMessage(got)))
  if (inherits(got, "condition")) {
    return()
  }
  base <- if (case$call %in% c("sample", "items")) 1L else 0L
  w <- shape_values(case$weights)
  if (startsWith(outcome_row, "inf*") || outcome_row == "*") {
    positions <- got - base + 1L
    expect_false(anyDuplicated(got) > 0, info = info)
    if (!is.null(w)) {
      expect_true(length(w) == 1 || all(w[positions] > 0), info = info)
      if (startsWith(outcome_row, "inf*")) {
        infinite <- sum(is.infinite(w))
        expect_true(all(is.infinite(w[positions[seq_len(min(infinite, length(got)))]])),
          info = info
        )
      }
    }
    return()
  }
  expected <- unlist(lapply(strsplit(outcome_row, "|", fixed = TRUE)[[1]], function(part) {
    as.integer(strsplit(trimws(part), " +")[[1]])
  }))
  expected <- if (is.null(expected)) integer(0) else expected + base
  expect_identical(as.integer(got), expected, info = info)
}

check_shape_error <- function(case, got, outcome) {
  info <- case$case
  if (!inherits(got, "lotpick_error")) {
    fail(paste0(info, ": no lotpick_error but ", paste(format(got), collapse = " ")))
    return()
  }
  if (outcome %in% c("TypeError", "ValueError")) {
    # A refusal of an argument's form: R's is one of the package's own classes.
    expect_false(class(got)[1] %in% paste0("lotpick_", lotpick:::lotpick_error_kinds$name),
      info = info
    )
  } else {
    expect_identical(class(got)[1], paste0("lotpick_", outcome), info = info)
  }
  if (case$detail != "-") {
    for (part in shape_detail(case$detail, case)) {
      expect_true(grepl(part, conditionMessage(got), fixed = TRUE),
        info = paste(info, conditionMessage(got))
      )
    }
  }
}

test_that("every case of the table of call shapes has its outcome in R's shapes", {
  cases <- read_cases(test_path("shape_cases.tsv"))
  ran <- 0
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    fronts <- strsplit(case$fronts, ",", fixed = TRUE)[[1]]
    if (!any(c("r", "all") %in% fronts)) next
    call <- shape_call(case)
    if (is.null(call)) next
    got <- tryCatch(call(), lotpick_error = function(e) e)
    outcome <- shape_outcome(case$outcome)
    if (outcome == "row") check_shape_row(case, got, case$row) else check_shape_error(case, got, outcome)
    ran <- ran + 1
  }
  expect_gt(ran, 0)
})
