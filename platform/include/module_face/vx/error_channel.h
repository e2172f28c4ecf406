// The host's error channel, to which a module reports the errors that it detects itself.
#pragma once

namespace fl::except {
class IUserException;
}

namespace matrix::detail {

// Reports the error to the host. Depending on the host, this either throws the host's own error
// for it or returns, in which case the caller throws the error object itself.
void do_legacy_vx_error(const fl::except::IUserException& error);

}  // namespace matrix::detail
