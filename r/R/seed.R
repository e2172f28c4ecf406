# A seed as the front end takes it, a decimal string of a whole number from 0 to 2^64 - 1: a
# number (whole, up to 2^53, where doubles are still exact) or a string of digits (the whole
# range, as the command's `lotpick --seed random` prints it). NULL takes one from R's generator.
checked_seed <- function(seed, call) {
  if (is.null(seed)) {
    return(.lotpick_seed_from_r())
  }
  if (is.numeric(seed) && length(seed) == 1 && !is.na(seed) && seed >= 0 && seed <= 2^53 &&
    seed == floor(seed)) {
    return(format(seed, scientific = FALSE))
  }
  if (is.character(seed) && length(seed) == 1 && !is.na(seed) && grepl("^[0-9]{1,20}$", seed) &&
    (nchar(seed) < 20 || seed <= "18446744073709551615")) {
    return(seed)
  }
  stop(lotpick_condition("InvalidSeed", paste0(
    "seed must be NULL, a whole number from 0 to 2^53, or a string of the digits of one from ",
    "0 to 18446744073709551615"
  ), call = call))
}
