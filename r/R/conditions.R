# lotpick's errors are R conditions of class c("lotpick_<Name>", "lotpick_error", "error",
# "condition"), so that tryCatch(..., lotpick_KTooLarge = ) or lotpick_error = catches them. The
# module's own errors are named for their identifiers: "lotpick:KTooLarge" is lotpick_KTooLarge.

lotpick_condition <- function(name, message, identifier = NA_character_, call = NULL,
                              number = NA_integer_) {
  structure(
    class = c(paste0("lotpick_", name), "lotpick_error", "error", "condition"),
    list(message = message, call = call, identifier = identifier, number = number)
  )
}

# Raises the condition for a failure that the front end returned: list(kind, identifier,
# message, number).
stop_failure <- function(failure, call) {
  name <- switch(failure$kind,
    reported = sub("^lotpick:", "", failure$identifier),
    stream_gone = "StreamGone",
    standard = "StandardError",
    replay_exhausted = "ReplayExhausted",
    na_weight = "NAWeight",
    "HostError"
  )
  message <- if (is.na(failure$identifier)) {
    failure$message
  } else {
    paste0(failure$identifier, ": ", failure$message)
  }
  stop(lotpick_condition(name, message, failure$identifier, call, failure$number))
}
