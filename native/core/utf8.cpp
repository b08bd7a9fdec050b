/*
 * Decodes, checks, cuts and encodes UTF-8. One strict decoder settles what is well formed, and the
 * validity check and the decoding of whole texts advance by the lengths it returns. A separate
 * walk measures how many bytes of a broken sequence belong together, and cutting looks only at the
 * bits that mark continuation bytes.
 */
#include "core/utf8.hpp"

namespace qb {

std::optional<Utf8Char> decode_utf8_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return Utf8Char{lead, 1};
  std::size_t length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  // C0 and C1 could only begin overlong forms, and leads from F5 up would pass U+10FFFF, so
  // neither has a branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // `pos` is below the size here, so the subtraction cannot wrap, as adding to a huge `pos` could.
  if (length > text.size() - pos) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(pos + k);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // E2 82 AC starts with 0x2, becomes 0x82 after the second byte and 0x20AC after the third.
    c = (c << 6) | (next & 0x3F);
  }
  // The minimum catches overlong forms the lead byte lets through: E0 80 A0 comes to 0x20, below
  // 0x800.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return Utf8Char{c, length};
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  const auto decoded = decode_utf8_at(text, pos);
  return decoded ? decoded->length : 0;
}

// Counts the lead and the following bytes that could still continue it: E3 80 before a letter
// gives 2, ED A0 80 gives 1 since A0 is above 9F. A well-formed character gives its full length.
std::size_t utf8_replaced_length(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[pos]);
  // The range the second byte must lie in after each lead; the later ones are 80..BF.
  unsigned char low = 0x80, high = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 1;
  }
  std::size_t taken = 1;
  for (; taken < length && pos + taken < text.size(); ++taken) {
    const auto next = static_cast<unsigned char>(text[pos + taken]);
    if (next < low || next > high) break;
    low = 0x80, high = 0xBF;
  }
  return taken;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = utf8_sequence_length(text, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[keep] is the first byte cut off; while it is a continuation byte the cut would split a
  // character. "a" followed by E2 82 AC, cut at 3, steps back to 1 and keeps "a".
  std::size_t keep = max_bytes;
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  return text.substr(0, keep);
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (const auto decoded = decode_utf8_at(text, pos)) {
      out.push_back(decoded->code_point);
      pos += decoded->length;
    } else {
      out.push_back(U'\uFFFD');
      // Moves on by one byte, so a truncated E3 80 yields two replacement characters.
      ++pos;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+3000 gives E3 80 80: the top four bits go into the lead, then six into each continuation
    // byte.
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

// The limits must match those of `append_utf8`, or the length would differ from the bytes written.
std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace qb
