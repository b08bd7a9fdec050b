/*
 * Splits search texts into words and bounds their length. Both public functions scan left to
 * right, testing for white space at each character start and stepping over anything else with
 * continuation_end. The results are views into the caller's text, which must outlive them.
 */
#include "catalog/search/search_text.hpp"

#include <cstdint>

#include "core/unicode_space.hpp"
#include "core/utf8.hpp"

namespace qb::catalog {
namespace {

// Needs pos < text.size(). The unconditional first step keeps the callers' loops moving even on a
// stray continuation byte.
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
    if (const std::size_t space = unicode_space_length(text, pos); space > 0) {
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
    if (const std::size_t space = unicode_space_length(text, pos); space > 0) {
      pos += space;
      continue;
    }
    if (words == kMaxSearchWords) break;
    const std::size_t word_begin = pos;
    // Stops just past the bound, so an endless word is not read through. For "lead " plus 1500
    // letters, pos halts at 1030, the check below breaks out and end is still 4, giving "lead".
    while (pos < text.size() && pos - word_begin <= kMaxSearchBytes && unicode_space_length(text, pos) == 0) {
      pos = continuation_end(text, pos);
    }
    if (begin == std::string_view::npos) begin = word_begin;
    if (pos - begin > kMaxSearchBytes) {
      if (words == 0) {
        // One word longer than the bound: keep its whole characters that fit.
        end = begin + utf8_prefix(text.substr(begin), kMaxSearchBytes).size();
      }
      break;
    }
    // Moves only once a whole word fits, which keeps trailing white space out of the result.
    end = pos;
    ++words;
  }
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, end - begin);
}

}  // namespace qb::catalog
