# The lotpick command is the reference for rows: LOTPICK_COMMAND names the built command (the
# tests that need it are skipped without it).
command_path <- function() {
  path <- Sys.getenv("LOTPICK_COMMAND")
  if (!nzchar(path)) {
    skip("LOTPICK_COMMAND names no lotpick command")
  }
  path
}

# Runs the command with the arguments given and the weights written to a file (so that any size
# works); returns list(status, out, err).
run_command <- function(args, w) {
  weights <- tempfile(fileext = ".txt")
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(weights, out, err)))
  writeLines(sprintf("%.17g", w), weights)
  status <- system2(command_path(), c(args, "-w", weights), stdout = out, stderr = err)
  list(status = status, out = readLines(out), err = readLines(err))
}

# The row the command prints for `--seed seed -k k` (and the options in `extra`), as the integers
# it prints.
command_row <- function(w, k, seed, extra = character()) {
  run <- run_command(c(extra, "--seed", seed, "-k", k), w)
  stopifnot(run$status == 0)
  as.integer(strsplit(trimws(run$out), " +")[[1]])
}

# Runs `script` (R code, as lines) in a new Rscript process that loads this lotpick, with the
# arguments given; returns a connection to its standard output, for readLines(). The child finds
# the package where this session found it.
start_child <- function(script, args = character()) {
  file <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", paste(deparse(.libPaths()), collapse = "")),
    "suppressPackageStartupMessages(library(lotpick))",
    script
  ), file)
  rscript <- file.path(R.home("bin"), "Rscript")
  pipe(paste(shQuote(c(rscript, file, args)), collapse = " "), "r")
}
