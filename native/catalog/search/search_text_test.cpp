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

TEST(TrimUnicodeWhitespace, KeepsInnerSpacing) {
  EXPECT_EQ(trim_unicode_whitespace("\u00A0 red  dragon\t"), "red  dragon");
  EXPECT_EQ(trim_unicode_whitespace(" \u3000 "), "");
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

}  // namespace
}  // namespace qb::catalog
