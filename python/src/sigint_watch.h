// Ctrl-C during a call. Python runs its SIGINT handler only between bytecodes, so a long call
// would finish first; instead, while a call from the main thread runs, the front-end core's
// watch takes SIGINT over Python's handler and sets the flag that the call watches, which ends
// it at the tree's next fill (within 100 draws) or the keys method's next block. Python's
// handler is back before anything of Python runs again, and the signal is handed to it, so
// KeyboardInterrupt (or whatever the program's handler does) follows.
#pragma once

#include <lotpick/frontend.h>

#include <optional>

namespace lotpick::python {

// Remembers the main thread. Call once, with the GIL held, when the extension is imported.
void rememberMainThread();

// Watches SIGINT for its lifetime, when it is made on the main thread and SIGINT has Python's
// handler (a program that ignores SIGINT, or left it to the system, keeps that). Make it and end
// it with the GIL held.
class SigintWatch {
 public:
  SigintWatch();

  // The flag for the call to watch; null when SIGINT is not watched.
  [[nodiscard]] const frontend::InterruptFlag* flag() const noexcept;

  // Puts Python's handler back and, if a SIGINT came, hands it to Python. When the call ended
  // because of it (an Interrupted failure), Python's handler runs at once and whatever it raises
  // (KeyboardInterrupt) is thrown as error_already_set; otherwise it runs at the next bytecode,
  // after the row has been returned.
  void passOn(const frontend::Result& result);

 private:
  std::optional<frontend::SigintWatch> watch_;
};

}  // namespace lotpick::python
