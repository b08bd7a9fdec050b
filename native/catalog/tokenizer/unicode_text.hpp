#pragma once

#include <string>
#include <string_view>

namespace qb::catalog::tokenizer {

// Code points of a UTF-8 text; each ill-formed byte sequence becomes U+FFFD, so a damaged text
// still tokenizes instead of failing.
std::u32string decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

// Character classes as the BERT tokenizers define them.
bool is_whitespace(char32_t c);     // tab, line breaks and every White_Space character
bool is_control(char32_t c);        // categories Cc, Cf, Cn and Co, except tab and line breaks
bool is_punctuation(char32_t c);    // every ASCII symbol or punctuation, and categories P*
bool is_cjk_ideograph(char32_t c);  // the CJK Unified Ideograph blocks and compatibility blocks
bool is_nonspacing_mark(char32_t c);
bool is_word_character(char32_t c);  // letters, digits and "_"

// Per-character full lowercase mapping, without context (a capital sigma always gives a
// medial sigma): writes one or two characters at `out` and answers the position after them.
char32_t* write_lowercase(char32_t c, char32_t* out);

}  // namespace qb::catalog::tokenizer
