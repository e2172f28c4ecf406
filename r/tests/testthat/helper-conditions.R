# Catching lotpick's conditions and checking their class vector.

error_of <- function(expr) {
  tryCatch(expr, lotpick_error = function(e) e)
}

expect_lotpick_error <- function(expr, name) {
  e <- error_of(expr)
  expect_s3_class(e, "condition")
  expect_identical(class(e), c(paste0("lotpick_", name), "lotpick_error", "error", "condition"))
  e
}
