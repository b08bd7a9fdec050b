/*
 * Checks the UTF-8 decoder with tables of short byte strings, each row pairing an input with its
 * expected result and a label that names it in a failure. Well-formed characters stand beside
 * damaged ones, so both acceptance and refusal are pinned down. The tests cover decoding at a
 * position, validating, cutting to a byte bound, and converting to code points and back. They
 * share no state, so their order does not matter.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qb {
namespace {

TEST(DecodeUtf8At, DecodesWellFormedCharactersOnly) {
  struct Case {
    const char* why;
    std::string text;
    std::size_t pos;
    // Empty for malformed bytes or a position at the end; such rows carry length 0, the answer
    // utf8_sequence_length must give there.
    std::optional<char32_t> code_point;
    std::size_t length;
  };
  const Case cases[] = {
      {"ASCII", "a", 0, U'a', 1},
      {"two bytes", "\u00e9", 0, U'\u00e9', 2},
      {"three bytes", "\u20ac", 0, U'\u20ac', 3},
      {"four bytes", "\U0001F600", 0, U'\U0001F600', 4},
      {"largest code point", "\xF4\x8F\xBF\xBF", 0, U'\U0010FFFF', 4},
      {"in the middle of a text", "ab\u3000", 2, U'\u3000', 3},
      // overlong forms smuggle ASCII such as '/' past byte-level checks
      {"overlong slash", "\xC0\xAF", 0, std::nullopt, 0},
      {"overlong three-byte", "\xE0\x80\xAF", 0, std::nullopt, 0},
      {"overlong four-byte", "\xF0\x80\x80\xAF", 0, std::nullopt, 0},
      {"surrogate", "\xED\xA0\x80", 0, std::nullopt, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, std::nullopt, 0},
      {"truncated at the end", "a\xE2\x82", 1, std::nullopt, 0},
      {"lead byte without continuation", "\xC3\x28", 0, std::nullopt, 0},
      {"lone continuation byte", "\x80", 0, std::nullopt, 0},
      {"invalid lead byte", "\xFF", 0, std::nullopt, 0},
      {"past the end", "a", 1, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto decoded = decode_utf8_at(c.text, c.pos);
    // A mismatch leaves the whole test here, skipping later rows, because the lines below
    // dereference both optionals.
    ASSERT_EQ(decoded.has_value(), c.code_point.has_value());
    EXPECT_EQ(utf8_sequence_length(c.text, c.pos), c.length);
    if (!decoded) continue;
    EXPECT_EQ(decoded->code_point, *c.code_point);
    EXPECT_EQ(decoded->length, c.length);
  }
}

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
  // One damaged part spoils the whole text: the truncated row starts with a good letter and is
  // still invalid.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
}

TEST(Utf8Prefix, CutsBetweenCharactersOnly) {
  struct Case {
    const char* why;
    std::string text;
    std::size_t max_bytes;
    std::string prefix;
  };
  // The euro sign takes three bytes, so with the letter before it the text is four long: a bound
  // of 2 falls inside the sign and leaves only the letter, while 4 keeps both.
  const Case cases[] = {
      {"short enough", "ab", 2, "ab"},
      {"ASCII is cut at the bound", "abc", 2, "ab"},
      {"a character across the bound is left out", "a\u20ac", 2, "a"},
      {"a character ending at the bound is kept", "a\u20acb", 4, "a\u20ac"},
      {"nothing fits", "\u20ac", 2, ""},
      {"a run of stray continuation bytes is kept or cut as one piece", "\x80\x80\x80", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(utf8_prefix(c.text, c.max_bytes), c.prefix);
  }
}

TEST(DecodeUtf8, ReplacesEachMalformedByteAndRoundTripsTheRest) {
  struct Case {
    const char* why;
    std::string text;
    std::u32string decoded;
  };
  // Two truncated bytes give two U+FFFD here, whereas utf8_replaced_length counts them as one.
  const Case cases[] = {
      {"well-formed text", "a\u00e9\U0001F600", U"a\u00e9\U0001F600"},
      {"stray bytes", "/s/\xff\xfe", U"/s/\uFFFD\uFFFD"},
      {"a truncated sequence is one replacement a byte", "x\xE2\x82", U"x\uFFFD\uFFFD"},
      {"the byte after a broken lead is read again", "\xC3\x28", U"\uFFFD("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(decode_utf8(c.text), c.decoded);
    // Starts from the decoded text since the damaged bytes are gone; U+FFFD itself encodes to
    // well-formed bytes and so survives the second pass.
    EXPECT_EQ(decode_utf8(encode_utf8(c.decoded)), c.decoded);
  }
}

}  // namespace
}  // namespace qb
