#include "core/plain_string_array.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qb::json_text {
namespace {

// The same question answered a byte at a time: '[', then strings of plain bytes separated by
// single commas, then ']'.
bool is_plain_string_array_bytewise(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  const std::size_t end = text.size() - 1;
  std::size_t pos = 1;
  if (pos == end) return true;
  for (;;) {
    if (text[pos++] != '"') return false;
    for (;; ++pos) {
      if (pos >= end) return false;
      const auto byte = static_cast<unsigned char>(text[pos]);
      if (byte == '"') break;
      if (byte < 0x20 || byte >= 0x80 || byte == '\\') return false;
    }
    if (++pos == end) return true;
    if (text[pos++] != ',' || pos == end) return false;
  }
}

TEST(PlainStringArray, TellsPlainListsFromOtherText) {
  struct Case {
    const char* why;
    std::string text;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"empty", "[]", true},
      {"one empty string", R"([""])", true},
      {"plain strings", R"(["a","","b c",",","[x]"])", true},
      {"the delete byte", "[\"\x7f\"]", true},
      {"not a list", "", false},
      {"a bracket alone", "[", false},
      {"trailing comma", R"(["a",])", false},
      {"leading comma", R"([,"a"])", false},
      {"two commas", R"(["a",,"b"])", false},
      {"missing comma", R"(["a""b"])", false},
      {"space after a comma", R"(["a", "b"])", false},
      {"unterminated", R"(["a])", false},
      {"a lone quote", R"(["])", false},
      {"a number", R"(["a",1])", false},
      {"nested", R"(["x",["y"]])", false},
      {"an escape", R"(["a\"b"])", false},
      {"bytes beyond ASCII", "[\"\xc3\xa9\"]", false},
      {"a control character", "[\"a\tb\"]", false},
      {"a NUL byte", std::string("[\"a\0b\"]", 7), false},
      {"trailing text", R"(["x"] )", false},
      {"an object", R"({"a":1})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(is_plain_string_array(c.text), c.plain);
    EXPECT_EQ(is_plain_string_array_bytewise(c.text), c.plain);
  }
}

// Lists long enough to span several blocks, with each byte in turn replaced by each byte that
// matters to the answer: a quote, comma or other byte at a block's edge must be seen there.
TEST(PlainStringArray, AnswersAsTheBytewiseReadingWhereverAByteChanges) {
  const std::string replacements = std::string("\"\\,[] a\x1f\x7f\x80\xff\0", 12);
  for (const std::size_t element : {0u, 1u, 7u, 62u, 63u, 64u, 65u}) {
    std::string text = "[";
    for (int i = 0; i < 4; ++i) {
      if (i > 0) text += ',';
      text += '"' + std::string(element + static_cast<std::size_t>(i), static_cast<char>('a' + i)) + '"';
    }
    text += ']';
    ASSERT_TRUE(is_plain_string_array(text)) << text;
    for (std::size_t at = 0; at < text.size(); ++at) {
      for (const char replacement : replacements) {
        std::string changed = text;
        changed[at] = replacement;
        SCOPED_TRACE(::testing::Message()
                     << "elements of " << element << ", byte "
                     << static_cast<int>(static_cast<unsigned char>(replacement)) << " at " << at);
        EXPECT_EQ(is_plain_string_array(changed), is_plain_string_array_bytewise(changed));
      }
      // And the text cut short there, a comma or quote ending it.
      for (const char last : {'"', ',', ']'}) {
        const std::string cut = text.substr(0, at) + last + "]";
        SCOPED_TRACE(::testing::Message() << "cut at " << at << " by " << last);
        EXPECT_EQ(is_plain_string_array(cut), is_plain_string_array_bytewise(cut));
      }
    }
  }
}

}  // namespace
}  // namespace qb::json_text
