#include "core/unicode_space.hpp"

#include "core/utf8.hpp"

namespace qb {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t unicode_space_length(std::string_view text, std::size_t pos) {
  const auto decoded = decode_utf8_at(text, pos);
  return decoded && is_unicode_space(decoded->code_point) ? decoded->length : 0;
}

std::string_view trim_unicode_space(std::string_view text) {
  // One pass forwards: every well-formed character starts where the one before it ends, so the
  // last character that is not white space is found without decoding backwards.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = decode_utf8_at(text, pos);
    const std::size_t length = decoded ? decoded->length : 1;
    if (!decoded || !is_unicode_space(decoded->code_point)) {
      if (begin == text.size()) begin = pos;
      end = pos + length;
    }
    pos += length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace qb
