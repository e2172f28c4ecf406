// The observer of module calls.
#include "calls/call_scope.h"

#include <utility>

namespace zel::host {

CallObserver* detail::observer = nullptr;

CallObserver* setObserver(CallObserver* next) {
  const detail::ThreadClaim claim("setObserver");
  return std::exchange(detail::observer, next);
}

}  // namespace zel::host
