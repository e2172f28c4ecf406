#include "cli/error_report.h"

#include "cli/failure_detail.h"

#include <contextmgr/resource_table.h>
#include <fl/except.h>
#include <zelhost/host_errors.h>

#include <cassert>
#include <cstdio>
#include <new>

namespace lotpick::cli {
namespace {

constexpr int kCallFailed = 1;

void print(const std::string& identifier, const char* text) {
  std::fprintf(stderr, "error: %s: %s\n", identifier.c_str(), text);
}

}  // namespace

int reportCallError(const std::exception_ptr& error) {
  assert(error);
  try {
    std::rethrow_exception(error);
  } catch (const zel::host::ReportedError& e) {
    print(e.identifier(), e.what());
  } catch (const contextmgr::NullResourceException& e) {
    // Caught before the interfaces below, which it also derives from: its type is its name.
    print("NullResourceException", e.what());
  } catch (const fl::except::IUserException& e) {
    // A message-identified error thrown by the module itself, when the channel returned.
    print(e.GetErrorId(), e.what());
  } catch (const fl::except::IException& e) {
    print("error", e.what());
  } catch (const zel::host::StandardError& e) {
    std::fprintf(stderr, "error: standard error %d: %s\n", e.number(), e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "error: out of memory\n");
  } catch (const std::exception& e) {
    // HostError and anything else the host raised: the text says what happened.
    std::fprintf(stderr, "error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "error: the call ended in an unknown exception\n");
  }
  return kCallFailed;
}

void printFailureDetail(const std::exception_ptr& error, std::span<const double> weights,
                        double k) {
  std::string identifier;
  try {
    std::rethrow_exception(error);
  } catch (const zel::host::ReportedError& e) {
    identifier = e.identifier();
  } catch (const fl::except::IUserException& e) {
    identifier = e.GetErrorId();
  } catch (...) {
    return;
  }
  const std::string detail = failureDetail(identifier, weights, k);
  if (!detail.empty()) {
    std::fprintf(stderr, "detail: %s\n", detail.c_str());
  }
}

}  // namespace lotpick::cli
