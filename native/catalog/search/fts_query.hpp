#pragma once

#include <string>
#include <string_view>

namespace qb::catalog {

// The full-text query for a search text: its words joined by single spaces, the last one searched
// as a prefix ("red dragon*"). Words keep their query syntax, so "dragon OR orc" stays an OR.
// Empty when the text holds no word.
std::string fts_query_text(std::string_view search_text);

// The same words, each as a quoted phrase ("\"t-rex\"*"): what a text that the full-text engine
// refuses ("T-Rex", "dragon's", "1/72") is retried as, so punctuation is tokenised like the
// indexed text instead of being read as query syntax.
std::string quoted_fts_query_text(std::string_view search_text);

}  // namespace qb::catalog
