# release_memory() gives back what a large call kept: the resident size, read from
# /proc/self/statm, falls by most of what the call added.

resident_bytes <- function() {
  as.numeric(strsplit(readLines("/proc/self/statm"), " ", fixed = TRUE)[[1]][2]) * 4096
}

test_that("release_memory() gives back the keys' buffers", {
  skip_if_not(file.exists("/proc/self/statm"))
  # At k = n the keys keep two buffers of 16 bytes a weight, 128 MB here. The row (16 MB) stays
  # alive across the counts, so what the call added beside it is what it kept.
  n <- 4e6
  w <- rep(1, n)
  release_memory() # what earlier calls kept is not counted
  invisible(gc())
  before <- resident_bytes()
  row <- sample_weighted(w, n, seed = 1, method = "keys")
  after <- resident_bytes()
  kept <- after - before - as.numeric(object.size(row))
  expect_null(release_memory())
  given_back <- after - resident_bytes()
  expect_gt(kept, 64e6)
  expect_gt(given_back, 0.75 * kept)
  expect_length(sample_weighted(w, 3, seed = 1, method = "keys"), 3)
})
