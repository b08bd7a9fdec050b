/*
 * Splits a compact array of strings into its element tokens in one pass, and joins such tokens
 * back into the same text. The tokens are views into the caller's text, which must outlive them.
 */
#include "catalog/store/json_string_array.hpp"

namespace qb::catalog {

std::optional<std::vector<std::string_view>> string_array_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  // The size is tested first because front and back need a text that is not empty.
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  if (text.size() == 2) return tokens;
  std::size_t pos = 1;
  for (;;) {
    if (pos >= text.size() || text[pos] != '"') return std::nullopt;
    const std::size_t start = pos++;
    while (pos < text.size() && text[pos] != '"') pos += text[pos] == '\\' ? 2u : 1u;
    // The scan met no closing quote: in ["a\"] the escape takes pos from 3 to 5, past the quote,
    // and the bracket takes it to 6, the size.
    if (pos >= text.size()) return std::nullopt;
    ++pos;  // past the closing quote
    tokens.push_back(text.substr(start, pos - start));
    if (pos >= text.size()) return std::nullopt;
    if (text[pos] == ']') return pos + 1 == text.size() ? std::optional(std::move(tokens)) : std::nullopt;
    if (text[pos] != ',') return std::nullopt;
    ++pos;
  }
}

std::string join_string_array_tokens(std::span<const std::string_view> tokens) {
  std::size_t size = 2;
  for (auto token : tokens) size += token.size() + 1;
  std::string text;
  text.reserve(size);
  text += '[';
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) text += ',';
    text += tokens[i];
  }
  text += ']';
  return text;
}

}  // namespace qb::catalog
