#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qb {

// Code points of a UTF-8 text; each byte that does not start a well-formed sequence becomes
// U+FFFD, so damaged names and texts are still usable and never carry stray bytes onwards.
std::u32string decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);
// Bytes `c` takes in UTF-8.
std::size_t utf8_length(char32_t c);

}  // namespace qb
