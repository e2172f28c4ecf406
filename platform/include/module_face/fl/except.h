// The host's exception framework.
//
// Every error that crosses between the host and a module derives from IException, so that a holder
// can keep a heap copy of it (clone) and throw it again with its exact type (rethrow). The three
// interfaces hold no data of their own; all their state is in the boost::exception base.
#pragma once

#include <boost/exception/exception.hpp>

#include <exception>
#include <string>

namespace resource_core {
class BaseMsgID;
}

namespace fl::except {

class IException : public boost::exception_detail::clone_base, public boost::exception {
 public:
  ~IException() noexcept override;

  // The error's text. For a message-identified error it is the text of its catalog entry.
  virtual const char* what() const noexcept;
};

class IUserException : public IException {
 protected:
  virtual std::wstring convert_str(const std::string& narrow) const;
  virtual std::string convert_str(const std::wstring& wide) const;

 private:
  virtual std::wstring ToUstringImpl() const;

 public:
  // The error's identifier, "component:Name".
  virtual std::string GetErrorId() const = 0;
};

class IMsgIDException : public IUserException {
 public:
  virtual std::wstring GetUnicodeMessageTxt() const;
  virtual const resource_core::BaseMsgID& GetMsgID() const = 0;

 protected:
  // The identifier of a message's catalog entry.
  std::string get_error_id(const resource_core::BaseMsgID& message) const;
};

// Errors of the framework's own kinds. The framework itself defines only the form below, an error
// identified by interface rather than by message; message-identified errors, one class per
// message, are defined by the code that raises them.
template <class Kind, class StdBase, class Extra>
class Exception;

// A user error that carries its identifier and text as strings.
template <>
class Exception<IUserException, std::exception, void> : public IUserException,
                                                        public std::exception {
 public:
  Exception(std::string errorId, std::string text);
  ~Exception() noexcept override;

  const char* what() const noexcept override;
  std::string GetErrorId() const override;

 private:
  std::string errorId_;
  std::string text_;
};

class SimpleException : public Exception<IUserException, std::exception, void> {
 public:
  SimpleException(std::string errorId, std::string text);
};

}  // namespace fl::except
