// Message-identified errors: one error class per catalog message, and the way to raise them
// through the host's error channel.
#pragma once

#include "module/host/host_errors.h"

#include <string>

namespace fl::except {

// The error of kind M, a message class of the catalog. It keeps its own copy of the message and
// the message's identifier, computed once when the error is made and copied with it afterwards.
template <class M, class StdBase, class Extra>
class Exception : public IMsgIDException, public StdBase {
 public:
  // NOLINTNEXTLINE(modernize-pass-by-value): the framework's constructor takes its message so.
  explicit Exception(const M& message) : message_(message), errorId_(get_error_id(message_)) {}
  Exception(const Exception& other)
      : IMsgIDException(other),
        StdBase(other),
        message_(other.message_),
        errorId_(other.errorId_) {}
  Exception& operator=(const Exception&) = delete;
  ~Exception() noexcept override = default;

  const boost::exception_detail::clone_base* clone() const override { return new Exception(*this); }
  [[noreturn]] void rethrow() const override { throw *this; }

  // The same text through either base.
  const char* what() const noexcept override { return IException::what(); }

  std::string GetErrorId() const override { return errorId_; }
  const M& GetMsgID() const override { return message_; }

 private:
  M message_;
  std::string errorId_;
};

}  // namespace fl::except

namespace lotpick {

// The type of the module's error of kind M, the one a host catches it by.
template <class M>
using MsgIdError = fl::except::Exception<M, std::exception, void>;

// Raises the error of kind M: hands the complete error object to the host's error channel and,
// should the channel return, throws it. Never returns.
template <class M>
[[noreturn]] void raiseMsgIdError(const M& message) {
  const MsgIdError<M> error(message);
  matrix::detail::do_legacy_vx_error(error);
  // The channel has seen this very object; a returning channel gets it thrown as it saw it.
  throw error;  // NOLINT(misc-throw-by-value-catch-by-reference)
}

}  // namespace lotpick
