// The exception framework: the registry's NullResourceException by each of its bases, clone and
// rethrow, and what the interfaces give for a message-identified error.
#include <contextmgr/resource_table.h>
#include <fl/except.h>
#include <gtest/gtest.h>
#include <resource_core/base_msg_id.h>
#include <tarvo/lotpick/messages.h>

#include <memory>
#include <string>
#include <type_traits>

namespace {

using contextmgr::NullResourceException;
using UserException = fl::except::Exception<fl::except::IUserException, std::exception, void>;

// Run once for each type in Bases, with the type as the handler's.
template <class Base>
class CaughtAs : public testing::Test {};

using Bases = testing::Types<NullResourceException, fl::except::SimpleException, UserException,
                             fl::except::IUserException, fl::except::IException,
                             boost::exception_detail::clone_base, boost::exception, std::exception>;
TYPED_TEST_SUITE(CaughtAs, Bases);

TYPED_TEST(CaughtAs, NullResourceExceptionIsCaughtByThisBase) {
  bool caught = false;
  try {
    // A handler matches a base only if it is public and unambiguous. Were one inherited twice
    // without virtual inheritance, its handler would be passed over and the exception would leave
    // the test.
    throw NullResourceException();
  } catch (const TypeParam& e) {
    // The cast back shows that the handler got the complete object and not a sliced copy of the
    // base.
    caught = dynamic_cast<const NullResourceException*>(&e) != nullptr;
  }
  EXPECT_TRUE(caught);
}

TEST(NullResource, IsNoMessageIdentifiedError) {
  static_assert(!std::is_base_of_v<fl::except::IMsgIDException, NullResourceException>);
  static_assert(std::is_default_constructible_v<NullResourceException>);
  const NullResourceException e;
  // The static check covers the type; this one asks at run time, as code does that holds only the
  // interface and looks for a message.
  const fl::except::IException& asFramework = e;
  EXPECT_EQ(dynamic_cast<const fl::except::IMsgIDException*>(&asFramework), nullptr);
}

TEST(NullResource, HasAnIdentifierAndTheSameTextThroughEachBase) {
  const NullResourceException e;
  EXPECT_EQ(e.GetErrorId(), "contextmgr:NullResource");
  // The text can be asked for through two interfaces that each declare what(), and both must lead
  // to the same answer.
  const std::string text = static_cast<const std::exception&>(e).what();
  EXPECT_NE(text.find("no longer exists"), std::string::npos);
  EXPECT_EQ(text, static_cast<const fl::except::IException&>(e).what());
}

TEST(NullResource, CloneAndRethrowKeepTheType) {
  const NullResourceException original;
  const boost::exception_detail::clone_base& holder = original;
  // The clone is a new object that the caller owns, hence the unique_ptr.
  std::unique_ptr<const boost::exception_detail::clone_base> copy(holder.clone());
  ASSERT_NE(dynamic_cast<const NullResourceException*>(copy.get()), nullptr);
  // Both the copy and the original throw their own full type, though called through the base.
  EXPECT_THROW(copy->rethrow(), NullResourceException);
  EXPECT_THROW(holder.rethrow(), NullResourceException);
}

// A message-identified error of the smallest kind, to see what the interfaces give for one.
class Identified final : public fl::except::IMsgIDException, public std::exception {
 public:
  Identified() : errorId_(get_error_id(message_)) {}
  const boost::exception_detail::clone_base* clone() const override {
    return new Identified(*this);
  }
  void rethrow() const override { throw *this; }
  // One override serves both inherited what() functions. The qualified name picks the framework's
  // text and keeps the call from recursing into itself.
  const char* what() const noexcept override { return IException::what(); }
  std::string GetErrorId() const override { return errorId_; }
  const resource_core::BaseMsgID& GetMsgID() const override { return message_; }
  // Opens convert_str to the tests; the argument's type selects the direction.
  std::wstring widen(const std::string& s) const { return convert_str(s); }
  std::string narrow(const std::wstring& w) const { return convert_str(w); }

 private:
  // Must stay declared before errorId_: members are built in this order, and the constructor
  // derives the identifier from the message.
  tarvo::lotpick::KTooLarge message_;
  std::string errorId_;
};

TEST(MessageIdentified, TextAndIdentifierComeFromTheCatalog) {
  const Identified e;
  const tarvo::lotpick::KTooLarge message;
  EXPECT_EQ(e.GetErrorId(), message.identifier());
  EXPECT_STREQ(static_cast<const fl::except::IException&>(e).what(), message.text());
  const std::wstring wide = e.GetUnicodeMessageTxt();
  EXPECT_EQ(e.narrow(wide), message.text());
  EXPECT_EQ(wide.size(), std::string(message.text()).size());  // the catalog's texts are ASCII
}

TEST(MessageIdentified, ConversionsRoundTripBeyondAscii) {
  const Identified e;
  // The three characters take two, three and four bytes in UTF-8, so each longer sequence length
  // is covered.
  const std::wstring wide = L"\u00e9 \u20ac \U0001F600";
  const std::string utf8 = "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(e.narrow(wide), utf8);
  EXPECT_EQ(e.widen(utf8), wide);
  // The byte FF cannot occur in UTF-8 and becomes the replacement character. The literal is split
  // because the b would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(e.widen("a\xFF"
                    "b"),
            L"a\uFFFDb");  // a malformed byte does not stop the rest
}

}  // namespace
