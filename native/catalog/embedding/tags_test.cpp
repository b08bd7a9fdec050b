#include "catalog/embedding/tags.hpp"

#include <gtest/gtest.h>

namespace qb::catalog {
namespace {

struct TagCase {
  const char* input;
  const char* expected;
};

TEST(NormalizeTag, FoldsCaseSeparatorsAndPlurals) {
  const TagCase cases[] = {
      // hyphen and space are dropped, other white space and punctuation stay
      {"T-Rex", "trex"},
      {"Sci Fi", "scifi"},
      {"SCI-FI MINIS", "scifimini"},
      {"a\tb", "a\tb"},
      {"Sci\u00a0Fi", "sci\u00a0fi"},
      {"Tanks!", "tanks!"},
      // three bytes or fewer are never shortened
      {"Gas", "gas"},
      {"bus", "bus"},
      {"", ""},
      {"---", ""},
      // rule order and length thresholds
      {"pass", "pass"},
      {"Bosses", "boss"},
      {"buses", "buse"},
      {"stories", "story"},
      {"movies", "movy"},
      {"flies", "flie"},
      {"ties", "tie"},
      {"wolves", "wolf"},
      {"knives", "knif"},
      {"waves", "waf"},
      {"eves", "eve"},
      {"boxes", "box"},
      {"churches", "church"},
      {"dishes", "dish"},
      {"axes", "axe"},
      // length counts bytes: "ä" counts two
      {"\u00c4rzte", "\u00e4rzte"},
      {"\u00c4s", "\u00e4s"},
      {"\u00c4ts", "\u00e4t"},
      // full Unicode lowercase: final sigma, and the root locale's dotted capital I
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
      {"\u0130stanbul", "i\u0307stanbul"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(normalize_tag(c.input), c.expected);
  }
}

TEST(LowercaseText, KeepsIllFormedBytes) {
  // Invalid UTF-8 from the service must not be dropped or turn the whole text empty.
  EXPECT_EQ(lowercase_text("AB\xff\xfe"
                           "CD"),
            "ab\xff\xfe"
            "cd");
  EXPECT_EQ(lowercase_text("\u00c4\xc3"), "\u00e4\xc3");
}

TEST(NormalizeTag, NeverLongerThanLowercasedName) {
  for (const char* name : {"Dragons", "\u0130\u0130\u0130\u0130", "Wolves", "x"}) {
    SCOPED_TRACE(name);
    EXPECT_LE(normalize_tag(name).size(), lowercase_text(name).size());
  }
}

}  // namespace
}  // namespace qb::catalog
