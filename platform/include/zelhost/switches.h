// Behaviour switches of the host, for tests. The defaults are the host's normal behaviour.
#pragma once

namespace zel::host {

enum class ChannelMode {
  Throws,   // do_legacy_vx_error throws a ReportedError (the normal host)
  Returns,  // do_legacy_vx_error returns, so the module throws its error object itself
};

struct Switches {
  ChannelMode errorChannel = ChannelMode::Throws;
  // vxErrMsg normally throws a StandardError; when it returns, a module must return at once.
  bool errMsgReturns = false;
  // Whether deref records the live stream in the handle's `resource`.
  bool derefRecordsResource = true;
};

// The process's switches. Changing them between module calls is safe.
Switches& switches();

// Restores the defaults.
void resetSwitches();

}  // namespace zel::host
