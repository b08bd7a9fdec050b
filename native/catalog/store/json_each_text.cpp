/*
 * Builds JSON text by hand: one function quotes a string, escaping just the quote and the
 * backslash, and the other uses it for the names of an object, written in the map's order.
 */
#include "catalog/store/json_each_text.hpp"

#include <charconv>

namespace qb::catalog {

bool append_json_text(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // without the cast.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return true;
}

std::optional<std::string> name_counts_json(const std::map<std::string, std::int64_t, std::less<>>& counts) {
  std::string text = "{";
  char digits[24];
  for (const auto& [name, count] : counts) {
    // A size of 1 is the opening brace alone, so the first name gets no comma.
    if (text.size() > 1) text += ',';
    if (!append_json_text(text, name)) return std::nullopt;
    text += ':';
    const char* end = std::to_chars(digits, digits + sizeof digits, count).ptr;
    text.append(digits, static_cast<std::size_t>(end - digits));
  }
  text += '}';
  return text;
}

}  // namespace qb::catalog
