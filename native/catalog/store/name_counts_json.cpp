/*
 * Builds the object in one pass, entries in the map's key order, and gives up at the first control
 * byte.
 */
#include "catalog/store/name_counts_json.hpp"

#include <charconv>

namespace qb::catalog {

std::optional<std::string> name_counts_json(const std::map<std::string, std::int64_t, std::less<>>& counts) {
  std::string text = "{";
  // Holds the longest 64-bit count, 20 characters with its sign, so to_chars cannot run out.
  char digits[24];
  for (const auto& [name, count] : counts) {
    if (text.size() > 1) text += ',';
    text += '"';
    for (const char c : name) {
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += "\":";
    const char* end = std::to_chars(digits, digits + sizeof digits, count).ptr;
    text.append(digits, static_cast<std::size_t>(end - digits));
  }
  text += '}';
  return text;
}

}  // namespace qb::catalog
