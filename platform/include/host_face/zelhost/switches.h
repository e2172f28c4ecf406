// Behaviour switches of the host, for tests. The defaults are the host's normal behaviour.
#pragma once

namespace zel::host {

enum class ChannelMode {
  Throws,   // do_legacy_vx_error throws a ReportedError (the normal host)
  Returns,  // do_legacy_vx_error returns, so the module throws its error object itself
};

// Where vxCalloc's blocks come from. Both give zero-filled blocks that are reclaimed when the call
// ends; they differ only in speed.
enum class ScratchMemory {
  HugePages,  // blocks of 2 MiB and more: their own anonymous mapping, advised for huge pages
  Calloc,     // every block from calloc
};

struct Switches {
  ChannelMode errorChannel = ChannelMode::Throws;
  // vxErrMsg normally throws a StandardError; when it returns, a module must return at once.
  bool errMsgReturns = false;
  // Whether deref records the live stream in the handle's `resource`.
  bool derefRecordsResource = true;
  // The process starts with Calloc when the environment variable ZELHOST_SCRATCH is "calloc", so
  // that a command can be measured with either without a rebuild.
  ScratchMemory scratchMemory = ScratchMemory::HugePages;
};

// The process's switches. Changing them between module calls is safe.
Switches& switches();

// Restores the defaults (ZELHOST_SCRATCH included).
void resetSwitches();

}  // namespace zel::host
