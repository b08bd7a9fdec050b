#include "settings/text.hpp"

#include <gtest/gtest.h>

namespace qb::settings {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  struct Case {
    const char* why;
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"ASCII and multi-byte", "a\u00e9\u20ac\U0001F600", true},
      {"largest code point", "\xF4\x8F\xBF\xBF", true},
      // overlong forms smuggle ASCII such as '/' past byte-level checks
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated sequence", "a\xE2\x82", false},
      {"lone continuation byte", "\x80", false},
      {"invalid lead byte", "\xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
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

}  // namespace
}  // namespace qb::settings
