// Where the command finds its plug-in when --module is not given.
#pragma once

#include <string>

namespace lotpick::cli {

// In the build tree the plug-in lies beside the command (out/lotpick.zelmod); installed, the
// command is in bin/ and the plug-in in the library directory relative to it. The first of the
// two that exists is taken; when neither does, the installed place, so that the load error
// names where it was looked for.
std::string defaultModulePath();

}  // namespace lotpick::cli
