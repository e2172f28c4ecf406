/*
 * Turns the exception that ended a module call into a CallFailure record of kind, route,
 * identifier, number and text. The stored exception is thrown again and sorted by an ordered chain
 * of handlers, so the result depends on their order as well as on the type. A new error kind needs
 * its handler ahead of those for its base classes.
 */
#include <zelhost/call_failure.h>

#include <contextmgr/resource_table.h>
#include <fl/except.h>
#include <zelhost/host_errors.h>
#include <zelhost/interrupt.h>

#include <cassert>
#include <new>

namespace zel::host {

// The pointer must not be null, since rethrowing a null exception_ptr is undefined.
CallFailure describeFailure(const std::exception_ptr& error) {
  assert(error);
  // The most derived classes first: the host's kinds are HostErrors, NullResourceException is an
  // IUserException too.
  try {
    std::rethrow_exception(error);
  } catch (const CallInterrupted& e) {
    return {FailureKind::Interrupted, ErrorRoute::None, {}, 0, e.what()};
  } catch (const ReplayExhausted& e) {
    return {FailureKind::ReplayExhausted, ErrorRoute::None, {}, 0, e.what()};
  } catch (const OutOfMemory& e) {
    return {FailureKind::OutOfMemory, ErrorRoute::None, {}, 0, e.what()};
  } catch (const HostError& e) {
    return {FailureKind::HostError, ErrorRoute::None, {}, 0, e.what()};
  } catch (const StandardError& e) {
    return {FailureKind::StandardError, ErrorRoute::None, {}, e.number(), e.what()};
  } catch (const ReportedError& e) {
    return {FailureKind::ModuleError, ErrorRoute::Reported, e.identifier(), 0, e.what()};
  } catch (const contextmgr::NullResourceException& e) {
    return {FailureKind::StreamGone, ErrorRoute::None, e.GetErrorId(), 0, e.what()};
  } catch (const fl::except::IUserException& e) {
    // The error object itself came out of the module, hence the route Thrown; ReportedError above
    // marks one that went through the error channel.
    return {FailureKind::ModuleError, ErrorRoute::Thrown, e.GetErrorId(), 0, e.what()};
  } catch (const std::bad_alloc&) {
    // The module's own allocation, outside the host's blocks: its text names no block.
    return {FailureKind::OutOfMemory,
            ErrorRoute::None,
            {},
            0,
            "no memory for the call: the module could not allocate its working memory"};
  } catch (const std::exception& e) {
    return {FailureKind::Unknown, ErrorRoute::None, {}, 0, e.what()};
  } catch (const fl::except::IException& e) {
    // IException does not derive from std::exception, so the handler above misses errors that are
    // only IExceptions.
    return {FailureKind::Unknown, ErrorRoute::None, {}, 0, e.what()};
  } catch (...) {
    return {
        FailureKind::Unknown, ErrorRoute::None, {}, 0, "the call ended in an unknown exception"};
  }
}

}  // namespace zel::host
