#include "catalog/search/search_text.hpp"

#include <cstdint>

namespace qb::catalog {
namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Length in bytes of the white-space character that starts at `pos`, or 0 when there is none.
// Malformed UTF-8 never counts as white space, so it stays inside a word instead of being lost.
std::size_t white_space_length(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return is_white_space(lead) ? 1 : 0;
  std::size_t length = 0;
  char32_t c = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else {
    // Four-byte characters lie beyond every white-space code point.
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(pos + i) & 0x3F);
  }
  return is_white_space(c) ? length : 0;
}

std::size_t continuation_end(std::string_view text, std::size_t pos) {
  // Steps over one character (or one stray byte) that is not white space.
  ++pos;
  while (pos < text.size() && (static_cast<std::uint8_t>(text[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

}  // namespace

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t word_start = 0;
  while (pos < text.size()) {
    if (const std::size_t space = white_space_length(text, pos); space > 0) {
      if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
      pos += space;
      word_start = pos;
    } else {
      pos = continuation_end(text, pos);
    }
  }
  if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
  return words;
}

std::string_view search_query_text(std::string_view text) {
  std::size_t pos = 0;
  std::size_t words = 0;
  std::size_t begin = std::string_view::npos;
  std::size_t end = 0;
  while (pos < text.size()) {
    if (const std::size_t space = white_space_length(text, pos); space > 0) {
      pos += space;
      continue;
    }
    if (words == kMaxSearchWords) break;
    const std::size_t word_begin = pos;
    while (pos < text.size() && pos - word_begin <= kMaxSearchBytes && white_space_length(text, pos) == 0) {
      pos = continuation_end(text, pos);
    }
    if (begin == std::string_view::npos) begin = word_begin;
    if (pos - begin > kMaxSearchBytes) {
      if (words == 0) {
        // One word longer than the bound: keep its whole characters that fit.
        end = begin + kMaxSearchBytes;
        while (end > begin && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
      }
      break;
    }
    end = pos;
    ++words;
  }
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, end - begin);
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  const auto words = split_unicode_whitespace(text);
  if (words.empty()) return {};
  const auto begin = static_cast<std::size_t>(words.front().data() - text.data());
  const auto end = static_cast<std::size_t>(words.back().data() - text.data()) + words.back().size();
  return text.substr(begin, end - begin);
}

}  // namespace qb::catalog
