// Where the command finds its plug-in.
#pragma once

#include <string>

namespace lotpick::cli {

// In the build tree the plug-in lies beside the command (out/lotpick.zelmod); installed, the
// command is in bin/ and the plug-in in the library directory relative to it. The first of the
// two that exists is taken; when neither does, the installed place, so that the load error
// names where it was looked for.
std::string defaultModulePath();

// The path to hand the loader for the module file at `path`: a name without a slash is a file of
// the current folder (the loader would search its library path for it instead). Raises a
// HostError that says the module is missing when `path` is empty or names no file.
std::string loadablePath(const std::string& path);

}  // namespace lotpick::cli
