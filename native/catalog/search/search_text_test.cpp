#include "catalog/search/search_text.hpp"
#include "catalog/search/fts_query.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qb::catalog {
namespace {

TEST(SplitUnicodeWhitespace, SplitsAtRunsOfAnyWhiteSpace) {
  struct Case {
    const char* why;
    std::string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"runs of spaces collapse and ends are dropped", "  red   dragon ", {"red", "dragon"}},
      // a no-break space or ideographic space typed between words still separates them
      {"non-ASCII white space", "red\u00A0dragon\u3000orc\u2003elf", {"red", "dragon", "orc", "elf"}},
      {"tabs and line breaks", "a\tb\nc\r\nd", {"a", "b", "c", "d"}},
      // multi-byte letters must not be cut where a continuation byte looks like a space code
      {"letters beyond ASCII stay whole",
       "\u00C4rzte \u0394\u03C1\u03AC\u03BA\u03BF\u03C2",
       {"\u00C4rzte", "\u0394\u03C1\u03AC\u03BA\u03BF\u03C2"}},
      // malformed bytes belong to the word they stand in, never crash or vanish
      {"malformed UTF-8 stays inside words", "ab\xE3\x80 cd\xC2", {"ab\xE3\x80", "cd\xC2"}},
      {"only white space", " \u00A0\t", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> words;
    for (auto word : split_unicode_whitespace(c.text)) words.emplace_back(word);
    EXPECT_EQ(words, c.words);
  }
}

TEST(FtsQueryText, LastWordIsAPrefixAndSyntaxIsKept) {
  EXPECT_EQ(fts_query_text("  red   dragon "), "red dragon*");
  EXPECT_EQ(fts_query_text("dragon"), "dragon*");
  // operators keep their meaning in a query that the engine accepts
  EXPECT_EQ(fts_query_text("dragon OR orc"), "dragon OR orc*");
  EXPECT_EQ(fts_query_text(" \t"), "");
}

TEST(QuotedFtsQueryText, QuotesEveryWordAndDoublesInnerQuotes) {
  EXPECT_EQ(quoted_fts_query_text("T-Rex"), "\"T-Rex\"*");
  EXPECT_EQ(quoted_fts_query_text("dragon's lair"), "\"dragon's\" \"lair\"*");
  // an unbalanced quote must not end the phrase early
  EXPECT_EQ(quoted_fts_query_text("12\" figure"), "\"12\"\"\" \"figure\"*");
  EXPECT_EQ(quoted_fts_query_text(""), "");
}

TEST(SearchQueryText, TrimsAndBoundsTheText) {
  std::string words64;
  for (int i = 0; i < 64; ++i) words64 += (i ? " w" : "w") + std::to_string(i);
  const std::string long_word(1500, 'a');
  // 341 three-byte characters end at byte 1023; the next one would straddle the bound.
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\u20AC";
  struct Case {
    const char* why;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"short texts are only trimmed", "\u00A0 red  dragon\t", "red  dragon"},
      {"white space only", " \t\u3000", ""},
      {"the 65th word is dropped", "  " + words64 + " extra more", words64},
      {"a word that would pass 1 KB is dropped", "lead " + long_word, "lead"},
      {"one word longer than 1 KB is cut", long_word + " tail", long_word.substr(0, 1024)},
      {"a cut never splits a character", wide, wide.substr(0, 1023)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(search_query_text(c.text), c.expected);
  }
}

TEST(SearchQueryText, AHugeTextIsCutToItsBound) {
  std::string huge;
  for (int i = 0; i < 200'000; ++i) huge += "dragon ";
  const std::string_view bounded = search_query_text(huge);
  EXPECT_EQ(split_unicode_whitespace(bounded).size(), kMaxSearchWords);
  EXPECT_LE(bounded.size(), kMaxSearchBytes);
}

}  // namespace
}  // namespace qb::catalog
