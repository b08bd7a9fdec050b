#pragma once

#include <string>
#include <string_view>

#include "core/unicode_space.hpp"
#include "core/utf8.hpp"

namespace qb::catalog::tokenizer {

// A damaged text still tokenizes: ill-formed bytes decode to U+FFFD.
using qb::append_utf8;
using qb::decode_utf8;
using qb::encode_utf8;

// Character classes as the BERT tokenizers define them.
using qb::is_unicode_space;         // tab, line breaks and every White_Space character
bool is_control(char32_t c);        // categories Cc, Cf, Cn and Co, except tab and line breaks
bool is_punctuation(char32_t c);    // every ASCII symbol or punctuation, and categories P*
bool is_cjk_ideograph(char32_t c);  // the CJK Unified Ideograph blocks and compatibility blocks
bool is_nonspacing_mark(char32_t c);
bool is_word_character(char32_t c);  // letters, digits and "_"

// Per-character full lowercase mapping, without context (a capital sigma always gives a
// medial sigma): writes one or two characters at `out` and answers the position after them.
char32_t* write_lowercase(char32_t c, char32_t* out);

}  // namespace qb::catalog::tokenizer
