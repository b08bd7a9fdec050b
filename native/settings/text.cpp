/*
 * Checks and trims UTF-8 by decoding one code point at a time. Validation walks forward over the
 * whole text, while trimming walks inwards from both ends and stops at the first code point that
 * is not white space or does not decode. Both rest on the same strict decoder.
 */
#include "settings/text.hpp"

#include <cstdint>
#include <optional>

namespace qb::settings {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes the one code point that starts at `pos`, or nothing when the bytes there are not a
// well-formed UTF-8 sequence.
std::optional<Decoded> decode_at(std::string_view text, std::size_t pos) {
  // Plain `char` may be signed, which would make bytes from 0x80 up negative and break the
  // comparisons below.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  // Callers must pass a `pos` inside the text, as nothing checks it before this read.
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  // The minimum catches overlong forms: C0 AF decodes to 0x2F, below the 0x80 that two bytes must
  // reach.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return Decoded{value, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Start of the code point that ends just before `end`, found by stepping over continuation bytes.
std::optional<Decoded> decode_before(std::string_view text, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<std::uint8_t>(text[start]) & 0xC0) != 0x80) break;
  }
  auto decoded = decode_at(text, start);
  // The sequence must end exactly at `end`. For "a" followed by a lone 0x80, the walk back lands
  // on "a", whose length 1 does not reach 2.
  if (!decoded || start + decoded->length != end) return std::nullopt;
  return decoded;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    auto decoded = decode_at(text, pos);
    if (!decoded) return false;
    pos += decoded->length;
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto decoded = decode_at(text, begin);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    auto decoded = decode_before(text, end);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    end -= decoded->length;
  }
  // The result is a view into the caller's text and lives no longer than that text.
  return text.substr(begin, end - begin);
}

}  // namespace qb::settings
