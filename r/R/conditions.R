# lotpick's errors are R conditions of class c("lotpick_<Name>", "lotpick_error", "error",
# "condition"), so that tryCatch(..., lotpick_KTooLarge = ) or lotpick_error = catches them. The
# module's own errors are named for their identifiers: "lotpick:KTooLarge" is lotpick_KTooLarge.

lotpick_condition <- function(name, message, identifier = NA_character_, call = NULL,
                              number = NA_integer_, detail = NA_character_) {
  structure(
    class = c(paste0("lotpick_", name), "lotpick_error", "error", "condition"),
    list(
      message = message, call = call, identifier = identifier, number = number,
      detail = detail
    )
  )
}

# The class name of a failure that the front end returned: list(kind, identifier, message,
# detail, misuse, number). A refusal is named for its kind in the list of error kinds
# (lotpick_error_kinds, which the build writes from the one list that every front end reads).
failure_name <- function(failure) {
  name <- switch(failure$kind,
    refused = lotpick_error_kinds$name[match(failure$identifier, lotpick_error_kinds$identifier)],
    misuse = if (identical(failure$misuse, "keys_take_no_stream")) "InvalidStream" else "InvalidThreads",
    stream_gone = "StreamGone",
    standard = "StandardError",
    replay_exhausted = "ReplayExhausted",
    na_weight = "NAWeight",
    out_of_memory = "OutOfMemory",
    "HostError"
  )
  if (is.na(name)) "HostError" else name
}

# Raises the condition for a failure: the message is the identifier and the text, as the command
# prints them, the detail line that names the values, when there is one, on a line of its own,
# and, where the catalog's text speaks of the host's types, a line in R's terms that names the
# argument as the user gave it (`terms`: what "weights" and "size" are called in the call).
stop_failure <- function(failure, call, terms = c(weights = "w", size = "k")) {
  message <- if (is.na(failure$identifier)) {
    failure$message
  } else {
    paste0(failure$identifier, ": ", failure$message)
  }
  if (!is.na(failure$detail)) {
    message <- paste0(message, "\n", failure$detail)
  }
  in_r <- in_r_terms(failure$identifier, terms)
  if (!is.na(in_r)) {
    message <- paste0(message, "\n", in_r)
  }
  stop(lotpick_condition(
    failure_name(failure), message, failure$identifier, call, failure$number, failure$detail
  ))
}

# R's line under a refusal whose catalog text speaks of the host's types, or NA.
in_r_terms <- function(identifier, terms) {
  if (identical(identifier, "lotpick:InputWType")) {
    return(paste0(
      terms[["weights"]], " must be a numeric vector (double, integer or logical) without a ",
      "class: a factor, a date, a time, text or complex numbers are no weights"
    ))
  }
  if (identical(identifier, "lotpick:InputKType")) {
    return(paste0(terms[["size"]], " must be one whole number from 0, such as 0, 1 or 10"))
  }
  NA_character_
}

# A refusal of the R package's own, of an argument that R's own function would refuse too, or
# that lotpick does not offer (replace = TRUE): class lotpick_InvalidArgument.
stop_argument <- function(message, call) {
  stop(lotpick_condition("InvalidArgument", message, call = call))
}
