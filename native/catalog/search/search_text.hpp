#pragma once

#include <string_view>
#include <vector>

namespace qb::catalog {

// Search texts arrive from the page in any script, so spacing is judged by the Unicode White_Space
// property rather than by ASCII alone (a no-break space between two words still separates them).
std::string_view trim_unicode_whitespace(std::string_view text);

// The words of a search text: the pieces between runs of Unicode white space, never empty.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

}  // namespace qb::catalog
