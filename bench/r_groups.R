# What R's shapes cost: sample_rows() within groups against dplyr's slice_sample() on the same
# grouped data frame, and what sample_int() adds to sample_weighted() at n = 100. Prints a
# Markdown table of warm medians and their ranges (each timing after one untimed warm-up call, in
# this one R process).
#
#   scripts/R --no-echo -f bench/r_groups.R --args [--runs R] [--rows N]
#
# The frame: N rows (default 10^6), weights uniform on (0, 1), integer group labels drawn
# uniformly from G groups (100 and 10^4), grouped with dplyr::group_by(g). lotpick's call is
# sample_rows(grouped, 10, weight_by = w) (the groups read from the frame's attribute, every
# group's rows drawn in one call of the core) and sample_rows(df, 10, "w", by = "g") (the groups
# formed from the column as group_by() forms them); dplyr's is slice_sample(grouped, n = 10,
# weight_by = w), which calls sample.int() for each group.
suppressPackageStartupMessages({
  library(lotpick)
  library(dplyr)
})

arguments <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  at <- match(name, arguments)
  if (is.na(at)) default else as.numeric(arguments[at + 1])
}
runs <- option("--runs", 7)
rows <- option("--rows", 1e6)

# Seconds of each of `runs` calls of f, after one untimed call.
timings <- function(f, runs) {
  f()
  vapply(seq_len(runs), function(i) {
    start <- proc.time()[["elapsed"]]
    f()
    proc.time()[["elapsed"]] - start
  }, 0)
}

# Seconds a call of f takes, over `batch` calls in a row, for each of `runs` batches.
per_call <- function(f, runs, batch) {
  timings(function() for (i in seq_len(batch)) f(), runs) / batch
}

shown <- function(seconds) {
  if (seconds >= 1) sprintf("%.3g s", seconds) else if (seconds >= 1e-3) {
    sprintf("%.3g ms", seconds * 1e3)
  } else {
    sprintf("%.3g µs", seconds * 1e6)
  }
}

line <- function(what, seconds) {
  cat(sprintf("| %s | %s | %s-%s |\n", what, shown(stats::median(seconds)), shown(min(seconds)),
    shown(max(seconds))))
}

cat(sprintf("R %s, dplyr %s, lotpick %s; %d runs each, warm.\n\n", getRversion(),
  packageVersion("dplyr"), packageVersion("lotpick"), runs))
cat("| call | median | range |\n|---|---:|---|\n")
set.seed(1)
for (groups in c(100, 1e4)) {
  df <- data.frame(g = sample.int(groups, rows, replace = TRUE), w = runif(rows))
  grouped <- group_by(df, g)
  label <- sprintf("%s rows, %s groups", format(rows, big.mark = ",", scientific = FALSE),
    format(groups, big.mark = ",", scientific = FALSE))
  ours <- timings(function() sample_rows(grouped, 10, weight_by = w, seed = 1), runs)
  by <- timings(function() sample_rows(df, 10, "w", by = "g", seed = 1), runs)
  theirs <- timings(function() slice_sample(grouped, n = 10, weight_by = w), runs)
  # Where lotpick's time goes: the core's call on the frame's groups alone, and the keys method
  # on the whole weight vector (k = 10 a group), the floor of a draw of every row's key.
  members <- attr(grouped, "groups")[[".rows"]]
  none <- function(i) ""
  core <- timings(function() {
    lotpick:::.lotpick_draw_groups(df$w, members, groups, 10, NULL, "1", NULL, none, none)
  }, runs)
  keys <- timings(function() sample_weighted(df$w, 10 * groups, seed = 1, method = "keys"), runs)
  line(paste0(label, ": `sample_rows(grouped, 10, weight_by = w)`"), ours)
  line(paste0(label, ": `sample_rows(df, 10, \"w\", by = \"g\")`"), by)
  line(paste0(label, ": `slice_sample(grouped, n = 10, weight_by = w)`"), theirs)
  line(paste0(label, ": the core's groups call alone"), core)
  line(paste0(label, ": `sample_weighted(w, 10 * groups, method = \"keys\")`, whole vector"), keys)
  cat(sprintf("| %s: lotpick / dplyr, grouped frame (by =) | %.3f (%.3f) | |\n", label,
    stats::median(ours) / stats::median(theirs), stats::median(by) / stats::median(theirs)))
}

w <- runif(100)
for (method in c("tree", "keys")) {
  threads <- if (method == "keys") 1 else NULL
  plain <- per_call(function() sample_weighted(w, 10, seed = 1, method = method, threads = threads),
    runs, 2000)
  shaped <- per_call(function() {
    sample_int(100, 10, prob = w, seed = 1, method = method, threads = threads)
  }, runs, 2000)
  line(sprintf("n = 100, k = 10, %s: `sample_weighted(w, 10)`", method), plain)
  line(sprintf("n = 100, k = 10, %s: `sample_int(100, 10, prob = w)`", method), shaped)
  cat(sprintf("| n = 100, %s: what sample_int adds (median of the differences of the runs) | %s | %s-%s |\n",
    method, shown(stats::median(shaped - plain)), shown(min(shaped - plain)),
    shown(max(shaped - plain))))
}
