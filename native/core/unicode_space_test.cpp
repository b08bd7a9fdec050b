#include "core/unicode_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qb {
namespace {

TEST(IsUnicodeSpace, FollowsTheWhiteSpaceProperty) {
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                             0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : spaces) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_TRUE(is_unicode_space(c));
  }
  // zero-width space, the Mongolian vowel separator (no longer white space) and the BOM are not
  const char32_t others[] = {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x200B, 0x180E, 0xFEFF, 0x3001};
  for (char32_t c : others) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_FALSE(is_unicode_space(c));
  }
}

TEST(UnicodeSpaceLength, CountsWellFormedWhiteSpaceOnly) {
  struct Case {
    const char* why;
    std::string text;
    std::size_t length;
  };
  const Case cases[] = {
      {"ASCII space", " x", 1},
      {"no-break space", "\u00a0x", 2},
      {"ideographic space", "\u3000x", 3},
      {"a letter", "x ", 0},
      // an overlong space must not split a word where no space was typed
      {"overlong space", "\xC0\xA0", 0},
      {"overlong three-byte space", "\xE0\x80\xA0", 0},
      {"truncated ideographic space", "\xE3\x80", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(unicode_space_length(c.text, 0), c.length);
  }
}

TEST(TrimUnicodeSpace, TrimsEveryKindOfWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_unicode_space(" \t\n a b \u00a0\u2003\u3000\u0085"), "a b");
  EXPECT_EQ(trim_unicode_space("\u2028\u2029\u202f\u205f"), "");
  // zero-width space is not white space
  EXPECT_EQ(trim_unicode_space("\u200b"), "\u200b");
  // an invalid sequence at an edge stops the trimming instead of being cut apart
  EXPECT_EQ(trim_unicode_space(" \xE3\x80 "), "\xE3\x80");
}

TEST(TrimUnicodeSpace, KeepsInnerSpacing) {
  EXPECT_EQ(trim_unicode_space("\u00A0 red  dragon\t"), "red  dragon");
  EXPECT_EQ(trim_unicode_space(" \u3000 "), "");
}

}  // namespace
}  // namespace qb
