// The error channel and the standard errors: how a module's failures reach the host.
#include "calls/call_scope.h"

#include <fl/except.h>
#include <vx/array_api.h>
#include <vx/error_channel.h>
#include <zelhost/host_errors.h>
#include <zelhost/switches.h>

#include <string>

namespace {

// Gives null for a number without its own text; vxErrMsg then builds a message that carries the
// number.
const char* standardErrorText(int number) {
  switch (number) {
    case vxErrTooFewInputs:
      return "Not enough input arguments: the function needs more inputs than it was given.";
    case vxErrTooManyOutputs:
      return "Too many output arguments: the function was asked for more outputs than it returns.";
    default:
      return nullptr;
  }
}

}  // namespace

namespace matrix::detail {

void do_legacy_vx_error(const fl::except::IUserException& error) {
  // In this mode control goes back to the module, which runs on past its report. Otherwise the
  // identifier and text go into a host error that callModule captures in its outcome.
  if (zel::host::switches().errorChannel == zel::host::ChannelMode::Returns) {
    return;
  }
  throw zel::host::ReportedError(error.GetErrorId(), error.what());
}

}  // namespace matrix::detail

namespace matrix::detail::noninlined::vx_array_api {

void vxErrMsg(vxErrorMessage number) {
  // Comes before the switch is read, so an observer hears of the error even when vxErrMsg returns.
  zel::host::detail::notify(&zel::host::CallObserver::onErrMsg, number);
  if (zel::host::switches().errMsgReturns) {
    return;
  }
  const char* text = standardErrorText(number);
  throw zel::host::StandardError(
      number, text != nullptr ? text : "Host standard error " + std::to_string(number) + ".");
}

}  // namespace matrix::detail::noninlined::vx_array_api
