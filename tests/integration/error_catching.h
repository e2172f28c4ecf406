// Catching an error that left a call, as a handler in the host would.
#pragma once

#include <fl/except.h>
#include <gtest/gtest.h>

#include <exception>

namespace error_catching {

template <class Handler>
bool caughtAs(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Handler&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The bases that every error of the module, and the registry's own, share.
inline void expectCaughtByEveryCommonBase(const std::exception_ptr& error) {
  EXPECT_TRUE(caughtAs<fl::except::IUserException>(error));
  EXPECT_TRUE(caughtAs<fl::except::IException>(error));
  EXPECT_TRUE(caughtAs<boost::exception_detail::clone_base>(error));
  EXPECT_TRUE(caughtAs<boost::exception>(error));
  EXPECT_TRUE(caughtAs<std::exception>(error));
}

}  // namespace error_catching
