#pragma once

// White space as Unicode means it (the White_Space property): names, search texts and settings
// arrive in any script, and a no-break or ideographic space separates and pads them just as an
// ASCII space does. Malformed UTF-8 is never white space, so it stays in the text it stands in.

#include <cstddef>
#include <string_view>

namespace qb {

bool is_unicode_space(char32_t c);

// Bytes of the white-space character that starts at `pos`, 0 when none starts there.
std::size_t unicode_space_length(std::string_view text, std::size_t pos);

// `text` without the white space at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace qb
