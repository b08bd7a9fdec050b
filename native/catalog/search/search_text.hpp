#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace qb::catalog {

// The words of a search text: the pieces between runs of Unicode white space (a no-break space
// typed between two words still separates them), never empty. Malformed bytes stay in their word.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// At most this many words and bytes of a search text reach full-text and vector search: a pasted
// page of text would otherwise cost seconds of query planning and bloat the stored search misses.
inline constexpr std::size_t kMaxSearchWords = 64;
inline constexpr std::size_t kMaxSearchBytes = 1024;

// The search text as the queries use it: trimmed of Unicode white space, then cut after its
// 64th word or before the word that would take it past 1 KB (a single longer word is cut at the
// last whole character within 1 KB). Reads no further than the bound, whatever the text's size.
std::string_view search_query_text(std::string_view text);

}  // namespace qb::catalog
