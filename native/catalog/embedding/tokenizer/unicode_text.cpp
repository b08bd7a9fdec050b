/*
 * Classifies and lowercases single code points for the tokenizer. Most functions settle ASCII with
 * plain comparisons and ask ICU only about the rest; the ideograph test uses fixed ranges alone.
 * No state is kept between calls.
 */
#include "catalog/embedding/tokenizer/unicode_text.hpp"

#include <unicode/uchar.h>

namespace qb::catalog::tokenizer {

bool is_control(char32_t c) {
  if (c == U'\t' || c == U'\n' || c == U'\r') return false;
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
      return true;
    default:
      return false;
  }
}

bool is_punctuation(char32_t c) {
  // These four ranges include symbols such as "$", "+" and "^", which Unicode does not class as
  // punctuation, so u_ispunct alone would miss them.
  if (c < 0x80)
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
  return u_ispunct(static_cast<UChar32>(c));
}

bool is_cjk_ideograph(char32_t c) {
  if (c < 0x3400) return false;
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
         (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

bool is_nonspacing_mark(char32_t c) {
  // No nonspacing mark lies below U+0300, so the comparison spares Latin text the ICU look-up.
  return c >= 0x300 && u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK;
}

bool is_word_character(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return u_isalnum(static_cast<UChar32>(c));
}

char32_t* write_lowercase(char32_t c, char32_t* out) {
  if (c < 0x80) {
    *out = c >= U'A' && c <= U'Z' ? c + 32 : c;
    return out + 1;
  }
  if (c == 0x130) {
    // The one unconditional full mapping that differs from the simple one: dotted capital I.
    out[0] = U'i';
    // U+0307 is the combining dot above. Because of this case `out` needs room for two characters
    // per input character.
    out[1] = 0x307;
    return out + 2;
  }
  *out = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return out + 1;
}

}  // namespace qb::catalog::tokenizer
