// The one list of error kinds: its lookups, and the host's catalog and the module's message
// classes, which are generated from it.
#include <lotpick/error_kinds.h>

#include <gtest/gtest.h>
#include <tarvo/lotpick/messages.h>

#include <set>
#include <string>
#include <string_view>

namespace {

using lotpick::kinds::allKinds;
using lotpick::kinds::ErrorKind;
using lotpick::kinds::KindEntry;

TEST(ErrorKinds, EachMessageClassCarriesItsKindsIdentifierAndText) {
  std::set<std::string_view> seen;
// Each line of the included list expands to one block in this test's body, so a listed name that
// lacks an enumerator or a message class of the same spelling stops the build instead of failing
// at run time.
#define LOTPICK_ERROR_KIND(Name)                                                  \
  {                                                                               \
    const KindEntry& entry = lotpick::kinds::entryOf(ErrorKind::Name);            \
    const tarvo::lotpick::Name message;                                           \
    EXPECT_EQ(entry.name, #Name);                                                 \
    EXPECT_EQ(std::string_view(message.identifier()), entry.identifier) << #Name; \
    EXPECT_EQ(std::string_view(message.text()), entry.text) << #Name;             \
    seen.insert(entry.name);                                                      \
  }
#include <kinds/kind_names.inc>
#undef LOTPICK_ERROR_KIND
  // The set drops repeats, so the sizes agree only if the list names as many different kinds as
  // the table holds; a table entry left out of the list shows up here.
  EXPECT_EQ(seen.size(), allKinds().size());
}

TEST(ErrorKinds, EntriesAreInTheEnumsOrderAndNamedByIdentifier) {
  for (std::size_t i = 0; i < allKinds().size(); ++i) {
    const KindEntry& entry = allKinds()[i];
    // Enumerators must count up from 0 without gaps, in table order.
    EXPECT_EQ(static_cast<std::size_t>(entry.kind), i);
    // For example, InputWType must carry "lotpick:InputWType".
    EXPECT_EQ(entry.identifier, "lotpick:" + std::string(entry.name));
    EXPECT_FALSE(entry.summary.empty()) << entry.name;
  }
}

TEST(ErrorKinds, LookupsFindEachKindAndNothingElse) {
  for (const KindEntry& entry : allKinds()) {
    // The round trip also rules out duplicates: if two entries shared an identifier, one of them
    // would get the other's kind back.
    EXPECT_EQ(lotpick::kinds::kindOfIdentifier(entry.identifier), entry.kind);
    EXPECT_EQ(lotpick::kinds::kindOfName(entry.name), entry.kind);
    // The name is not an identifier, nor the identifier a name.
    EXPECT_FALSE(lotpick::kinds::kindOfIdentifier(entry.name).has_value());
    EXPECT_FALSE(lotpick::kinds::kindOfName(entry.identifier).has_value());
  }
  EXPECT_FALSE(lotpick::kinds::kindOfIdentifier("contextmgr:NullResource").has_value());
  EXPECT_FALSE(lotpick::kinds::kindOfIdentifier("").has_value());
}

TEST(ErrorKinds, OnlyTheTwoTypeChecksAreTypeFaults) {
  for (const KindEntry& entry : allKinds()) {
    const bool typeCheck =
        entry.kind == ErrorKind::InputWType || entry.kind == ErrorKind::InputKType;
    // Comparing two booleans checks both directions, so a further kind with a Type fault fails
    // until it is added to the condition above.
    EXPECT_EQ(entry.fault == lotpick::kinds::Fault::Type, typeCheck) << entry.name;
  }
}

}  // namespace
