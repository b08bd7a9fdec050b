/*
 * Converts between UTF-8 and code points, sorts code points into character classes and lowercases
 * them. The functions keep no state. ASCII is settled by plain comparisons and does not reach ICU,
 * whose character data decides the higher code points wherever fixed ranges are not enough.
 */
#include "catalog/tokenizer/unicode_text.hpp"

#include <unicode/uchar.h>

namespace qb::catalog::tokenizer {

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    // C0 and C1 could only start overlong forms, and F5 upward would pass U+10FFFF. Those leads,
    // like stray continuation bytes, match no branch and keep length 0, which marks them invalid.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07, minimum = 0x10000;
    }
    // Checked before the loop reads ahead, so a sequence cut off at the end of the text is not
    // read past it.
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= size;
    for (int k = 1; valid && k < length; ++k) {
      const unsigned char next = bytes[i + static_cast<std::size_t>(k)];
      if ((next & 0xC0) != 0x80) {
        valid = false;
      } else {
        // Each continuation byte adds six bits: for E2 82 AC, c goes 0x2, 0x82, 0x20AC, the euro
        // sign.
        c = (c << 6) | (next & 0x3F);
      }
    }
    // The minimum catches overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates are not
    // characters of their own in UTF-8.
    if (valid && (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    if (valid) {
      out.push_back(c);
      i += static_cast<std::size_t>(length);
    } else {
      out.push_back(U'\uFFFD');
      // Skips one byte only, so a good character right after the damage survives. A lone E2 82
      // therefore gives two U+FFFD.
      ++i;
    }
  }
  return out;
}

// Picks the shortest form for the value but does not check it; the caller must pass a valid code
// point.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

bool is_whitespace(char32_t c) {
  if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r') return true;
  if (c < 0x80) return c == 0x0B || c == 0x0C;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_control(char32_t c) {
  if (c == U'\t' || c == U'\n' || c == U'\r') return false;
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    // What counts as unassigned depends on the Unicode version of the ICU library in use.
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
      return true;
    default:
      return false;
  }
}

bool is_punctuation(char32_t c) {
  // The ranges include "$", "+" and "^", which Unicode files as symbols, so u_ispunct alone would
  // miss them.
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
  // No nonspacing mark lies below U+0300, so the comparison spares the ICU lookup.
  return c >= 0x300 && u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK;
}

bool is_word_character(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return u_isalnum(static_cast<UChar32>(c));
}

// The caller must leave room for two characters at `out`.
char32_t* write_lowercase(char32_t c, char32_t* out) {
  if (c < 0x80) {
    *out = c >= U'A' && c <= U'Z' ? c + 32 : c;
    return out + 1;
  }
  if (c == 0x130) {
    // The one unconditional full mapping that differs from the simple one: dotted capital I.
    out[0] = U'i';
    out[1] = 0x307;
    return out + 2;
  }
  *out = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return out + 1;
}

}  // namespace qb::catalog::tokenizer
