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
# prints them, and the detail line that names the values, when there is one, on a line of its own.
stop_failure <- function(failure, call) {
  message <- if (is.na(failure$identifier)) {
    failure$message
  } else {
    paste0(failure$identifier, ": ", failure$message)
  }
  if (!is.na(failure$detail)) {
    message <- paste0(message, "\n", failure$detail)
  }
  stop(lotpick_condition(
    failure_name(failure), message, failure$identifier, call, failure$number, failure$detail
  ))
}
