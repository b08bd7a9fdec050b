#pragma once

// The one UTF-8 decoder. Text reaches us from the marketplace, the page, file names and the
// keyring; each reader decides what a damaged byte means to it, but all agree on which bytes are
// well-formed: no overlong forms, surrogates, values past U+10FFFF or truncated sequences.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes, 1 to 4
};

// The well-formed character that starts at `pos`; none when the bytes there are not one (or `pos`
// is past the end).
std::optional<Utf8Char> decode_utf8_at(std::string_view text, std::size_t pos);

// Bytes of the well-formed character at `pos`, 0 when none starts there.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);

// Where no well-formed character starts at `pos`: the bytes one U+FFFD stands for, the longest
// start of a well-formed sequence there (its "maximal subpart", as Unicode recommends and
// browsers do), at least one byte. Every printer of JSON text replaces by this one rule.
std::size_t utf8_replaced_length(std::string_view text, std::size_t pos);

// The longest start of `text` of at most `max_bytes` that does not end inside a character, for
// cutting a name or a text to a byte bound without splitting one.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Code points of a UTF-8 text; each byte that does not start a well-formed sequence becomes
// U+FFFD, so damaged names and texts are still usable and never carry stray bytes onwards.
std::u32string decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);
// Bytes `c` takes in UTF-8.
std::size_t utf8_length(char32_t c);

}  // namespace qb
