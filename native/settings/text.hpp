#pragma once

#include <string_view>

namespace qb::settings {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` without the Unicode white space (the White_Space property) at either end. Text that is
// not valid UTF-8 is trimmed only as far as its valid edges reach.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace qb::settings
