// The add-on's message catalog: one identifier and one text per message class.
#include <gtest/gtest.h>
#include <tarvo/lotpick/messages.h>

#include <set>
#include <string>

namespace {

struct Entry {
  std::string identifier;
  std::string text;
};

template <class M>
Entry entryOf() {
  const M message;
  const M copy(message);  // copies name the same entry
  EXPECT_STREQ(copy.identifier(), message.identifier());
  return {message.identifier(), message.text()};
}

TEST(Catalog, EachMessageHasItsIdentifierAndItsOwnText) {
  namespace m = tarvo::lotpick;
  const std::pair<const char*, Entry> entries[] = {
      {"lotpick:InvalidHandle", entryOf<m::InvalidHandle>()},
      {"lotpick:InputWType", entryOf<m::InputWType>()},
      {"lotpick:InputKType", entryOf<m::InputKType>()},
      {"lotpick:OutputSize", entryOf<m::OutputSize>()},
      {"lotpick:KTooLarge", entryOf<m::KTooLarge>()},
      {"lotpick:NegativeWeight", entryOf<m::NegativeWeight>()},
      {"lotpick:PosWeights", entryOf<m::PosWeights>()},
      {"lotpick:BinaryTreeAlgorithmFailed", entryOf<m::BinaryTreeAlgorithmFailed>()},
  };
  std::set<std::string> texts;
  for (const auto& [identifier, entry] : entries) {
    EXPECT_EQ(entry.identifier, identifier);
    EXPECT_GT(entry.text.size(), 20u) << identifier;
    texts.insert(entry.text);
  }
  EXPECT_EQ(texts.size(), std::size(entries));
}

// Every text says what went wrong and then what to change: two sentences at least, the last one
// complete.
TEST(Catalog, EachTextGivesTheCauseThenWhatToChange) {
  namespace m = tarvo::lotpick;
  const Entry entries[] = {
      entryOf<m::InvalidHandle>(), entryOf<m::InputWType>(),
      entryOf<m::InputKType>(),    entryOf<m::OutputSize>(),
      entryOf<m::KTooLarge>(),     entryOf<m::NegativeWeight>(),
      entryOf<m::PosWeights>(),    entryOf<m::BinaryTreeAlgorithmFailed>(),
  };
  for (const Entry& entry : entries) {
    EXPECT_NE(entry.text.find(". "), std::string::npos) << entry.identifier;
    EXPECT_EQ(entry.text.back(), '.') << entry.identifier;
  }
}

}  // namespace
