// The host's exception framework. The key functions live here, so that the vtables and type
// information of the interfaces exist once, in this library, for the host and every module.
#include <fl/except.h>
#include <resource_core/base_msg_id.h>

#include <utility>

namespace fl::except {
namespace {

// UTF-8 to UTF-32 (wchar_t is 32 bits on this platform). A malformed byte becomes U+FFFD.
std::wstring decodeUtf8(const std::string& narrow) {
  std::wstring wide;
  wide.reserve(narrow.size());
  for (std::size_t i = 0; i < narrow.size();) {
    const auto lead = static_cast<unsigned char>(narrow[i]);
    // The top bits of the lead byte give the sequence length. A stray continuation byte (0x80 to
    // 0xBF) or a byte from 0xF8 up gets 0.
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    // The second test catches a sequence cut off by the end of the string and keeps narrow[i + j]
    // below in range.
    if (length == 0 || i + length > narrow.size()) {
      wide.push_back(L'\uFFFD');
      ++i;
      continue;
    }
    // The mask drops the length marker: 0x1F for two bytes, 0x0F for three, 0x07 for four. For C3
    // A9 the lead leaves 3, and (3 << 6) | 0x29 is U+00E9.
    char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    bool wellFormed = true;
    for (std::size_t j = 1; j < length; ++j) {
      const auto next = static_cast<unsigned char>(narrow[i + j]);
      wellFormed = wellFormed && (next >> 6) == 0x2;
      code = (code << 6) | (next & 0x3Fu);
    }
    wide.push_back(wellFormed ? static_cast<wchar_t>(code) : L'\uFFFD');
    // After a bad continuation byte only the lead is skipped, so the bytes behind it are decoded
    // afresh: C3 41 gives U+FFFD and then 'A'.
    i += wellFormed ? length : 1;
  }
  return wide;
}

std::string encodeUtf8(const std::wstring& wide) {
  std::string narrow;
  narrow.reserve(wide.size());
  for (wchar_t c : wide) {
    auto code = static_cast<char32_t>(c);
    // A negative wchar_t is a huge value after the cast, so it is replaced here too.
    if (code > 0x10FFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      narrow.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      narrow.push_back(static_cast<char>(0xC0 | (code >> 6)));
      narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      narrow.push_back(static_cast<char>(0xE0 | (code >> 12)));
      narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      narrow.push_back(static_cast<char>(0xF0 | (code >> 18)));
      narrow.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return narrow;
}

}  // namespace

IException::~IException() noexcept = default;

// A message-identified error speaks with its catalog entry; other errors override what().
const char* IException::what() const noexcept {
  // The cast looks at the object's dynamic type, so this one body serves errors with and without a
  // message identifier.
  if (const auto* identified = dynamic_cast<const IMsgIDException*>(this)) {
    return identified->GetMsgID().text();
  }
  return "An error occurred in the host.";
}

std::wstring IUserException::convert_str(const std::string& narrow) const {
  return decodeUtf8(narrow);
}

std::string IUserException::convert_str(const std::wstring& wide) const { return encodeUtf8(wide); }

// Goes through the virtual what(), so an override's text is what gets widened;
// GetUnicodeMessageTxt reads the catalog text directly instead.
std::wstring IUserException::ToUstringImpl() const { return convert_str(std::string(what())); }

std::wstring IMsgIDException::GetUnicodeMessageTxt() const {
  return convert_str(std::string(GetMsgID().text()));
}

std::string IMsgIDException::get_error_id(const resource_core::BaseMsgID& message) const {
  return message.identifier();
}

Exception<IUserException, std::exception, void>::Exception(std::string errorId, std::string text)
    : errorId_(std::move(errorId)), text_(std::move(text)) {}

Exception<IUserException, std::exception, void>::~Exception() noexcept = default;

const char* Exception<IUserException, std::exception, void>::what() const noexcept {
  // The pointer is into this object's own string, so it must not be used after the exception is
  // destroyed.
  return text_.c_str();
}

std::string Exception<IUserException, std::exception, void>::GetErrorId() const { return errorId_; }

SimpleException::SimpleException(std::string errorId, std::string text)
    : Exception(std::move(errorId), std::move(text)) {}

}  // namespace fl::except
