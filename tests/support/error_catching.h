// Catching an error that left a call, as a handler in the host would.
#pragma once

#include "module/errors/msg_id_error.h"

#include <contextmgr/resource_table.h>
#include <fl/except.h>
#include <gtest/gtest.h>

#include <exception>

namespace error_catching {

// The exact type of a message-identified error of kind M, as a handler in the host names it:
// spelled out here rather than taken from the module, so that a module throwing another type
// fails the tests.
template <class M>
using ExactError = fl::except::Exception<M, std::exception, void>;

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

// A message-identified error of kind M, caught by its exact type and by every base.
template <class M>
void expectMessageError(const std::exception_ptr& error) {
  EXPECT_TRUE(caughtAs<ExactError<M>>(error));
  EXPECT_TRUE(caughtAs<fl::except::IMsgIDException>(error));
  expectCaughtByEveryCommonBase(error);
}

// The registry's own error for a stream that is gone, caught by its type and every base; it is no
// message-identified error.
inline void expectNullResource(const std::exception_ptr& error) {
  EXPECT_TRUE(caughtAs<contextmgr::NullResourceException>(error));
  EXPECT_TRUE(caughtAs<fl::except::SimpleException>(error));
  EXPECT_TRUE(caughtAs<ExactError<fl::except::IUserException>>(error));
  expectCaughtByEveryCommonBase(error);
  EXPECT_FALSE(caughtAs<fl::except::IMsgIDException>(error));
}

}  // namespace error_catching
