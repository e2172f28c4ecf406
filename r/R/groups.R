# A frame's groups as the front-end core takes them: each row's group number (0-based) in R's own
# order of groups, which is dplyr's. For a grouped data frame they are its own groups (its
# "groups" attribute, read without dplyr); for `by` columns, the groups that dplyr's group_by()
# would form: one for each combination of values present, ordered by the first column, then the
# next, each as order() orders it (a factor by its levels, text in the session's collation, NA
# and NaN last), NA kept as a group of its own.

# list(membership = each row's group number (0-based), or each group's rows as a grouped frame holds
# them, count, keys = a data frame of each group's values, one row
# a group, for naming it; grouped = the grouped frame's "groups" or NULL).
frame_groups <- function(df, by, call) {
  groups <- attr(df, "groups", exact = TRUE)
  if (inherits(df, "grouped_df") && is.data.frame(groups)) {
    if (!is.null(by)) {
      stop_argument(paste0(
        "by must not be given for a grouped data frame, which draws within its own groups ",
        "(ungroup it first to draw by other columns)"
      ), call)
    }
    return(grouped_frame_groups(df, groups))
  }
  by_groups(df, by, call)
}

# A grouped data frame's groups: its rows of each, which the front end reads in one pass.
grouped_frame_groups <- function(df, groups) {
  members <- groups[[".rows"]]
  keys <- as.data.frame(unclass(groups)[setdiff(names(groups), ".rows")])
  list(membership = members, count = length(members), keys = keys, grouped = groups)
}

by_groups <- function(df, by, call) {
  if (!is.character(by) || length(by) == 0 || anyNA(by) || !all(by %in% names(df))) {
    stop_argument(paste0(
      "by must name columns of the frame, as a character vector (",
      paste(setdiff(by, names(df)), collapse = ", "), " not among them)"
    ), call)
  }
  columns <- lapply(stats::setNames(by, by), function(name) by_column(df[[name]], name, call))
  # Step 1: each combination of values numbered in the order it first appears.
  combination <- combinations(columns)[[length(columns)]]
  count <- if (nrow(df) == 0) 0L else max(combination)
  # Each combination's first row: of repeated assignments the last holds, so the rows backwards.
  first <- integer(count)
  backwards <- seq.int(length(combination), by = -1L, length.out = length(combination))
  first[combination[backwards]] <- backwards
  keys <- as.data.frame(lapply(columns, function(column) column[first]))
  # Step 2: the combinations in group_by()'s order: order()'s over the columns, the first
  # first, NA last; order() ties NA with NaN, which keep the order they first appear in.
  ordered <- do.call(order, c(unname(as.list(keys)), na.last = TRUE))
  number <- integer(count)
  number[ordered] <- seq_len(count) - 1L
  list(membership = number[combination], count = count, keys = keys[ordered, , drop = FALSE],
       grouped = NULL)
}

# For each column, the combinations of its values and those of the columns before it, numbered
# 1, 2, ... in the order they first appear (NA and NaN apart, as distinct groups).
combinations <- function(columns) {
  combination <- NULL
  lapply(columns, function(column) {
    seen <- match(column, unique(column))
    combination <<- if (is.null(combination)) {
      seen
    } else {
      pairs <- (combination - 1) * as.double(max(seen, 0L)) + seen
      match(pairs, unique(pairs))
    }
  })
}

# A by column as its groups are formed of it: a vector (a factor by its levels).
by_column <- function(x, name, call) {
  if (is.list(x) || !is.null(dim(x))) {
    stop_argument(paste0("the by column ", name, " must be a vector, not a list or matrix"), call)
  }
  x
}

# The name of group `g` (0-based) as a refusal shows it: "group g = 'a', h = 1".
group_namer <- function(keys) {
  function(g) {
    tryCatch(
      {
        values <- vapply(keys, function(column) {
          value <- column[g + 1]
          if (is.factor(value)) value <- as.character(value)
          if (is.character(value) && !is.na(value)) encodeString(value, quote = "'") else format(value)
        }, "")
        paste0("group ", paste(names(keys), "=", values, collapse = ", "))
      },
      error = function(e) paste("group", g + 1)
    )
  }
}

# The name of row `i` (0-based) as a refusal shows it: "row 3", or "row 'x'" for a row name.
row_namer <- function(df) {
  function(i) {
    tryCatch(
      {
        names <- attr(df, "row.names", exact = TRUE)
        if (is.character(names)) paste0("row ", encodeString(names[i + 1], quote = "'")) else
          paste("row", i + 1)
      },
      error = function(e) paste("row", i + 1)
    )
  }
}

# Which groups a grouped frame keeps once its rows are drawn, as dplyr regroups it: those with
# rows; with .drop = FALSE also one without rows whose values of the columns that are no factors
# (with the columns before each) some group with rows has, since dplyr spans every level of a
# factor within each combination present of the other columns.
kept_groups <- function(keys, sizes, drop) {
  keep <- sizes > 0
  if (!isFALSE(drop)) {
    return(keep)
  }
  prefixes <- combinations(keys)
  present <- rep.int(TRUE, length(sizes))
  for (j in seq_along(keys)) {
    if (!is.factor(keys[[j]])) {
      present <- present & prefixes[[j]] %in% prefixes[[j]][keep]
    }
  }
  keep | present
}

# The rows drawn, as a frame of the class given: for a grouped data frame, grouped as it was,
# its groups' rows where they now are, and of its groups those that dplyr would keep.
frame_of_rows <- function(df, rows, ends, grouped) {
  if (is.null(grouped)) {
    return(df[rows, , drop = FALSE])
  }
  plain <- df
  attr(plain, "groups") <- NULL
  class(plain) <- setdiff(class(df), "grouped_df")
  out <- plain[rows, , drop = FALSE]
  sizes <- diff(c(0, ends))
  # Group g's rows are the run ends[g - 1] + 1 .. ends[g] of the rows drawn: split by a factor of
  # the groups' numbers, made as one (factor() would match every row against its levels).
  numbers <- structure(rep.int(seq_along(ends), sizes),
    levels = as.character(seq_along(ends)), class = "factor"
  )
  members <- unname(split(seq_along(rows), numbers))
  keys <- unclass(grouped)[setdiff(names(grouped), ".rows")]
  keep <- kept_groups(keys, sizes, attr(grouped, ".drop", exact = TRUE))
  members <- members[keep]
  list_of <- attributes(grouped[[".rows"]])
  list_of$names <- NULL
  attributes(members) <- list_of
  columns <- lapply(keys, function(column) column[keep])
  attr(out, "groups") <- structure(
    c(columns, list(.rows = members)),
    row.names = c(NA_integer_, -sum(keep)),
    class = class(grouped),
    .drop = attr(grouped, ".drop", exact = TRUE)
  )
  class(out) <- class(df)
  out
}
