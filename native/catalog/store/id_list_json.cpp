/*
 * Prints the ids in the order given, duplicates included; an empty list gives "[]".
 */
#include "catalog/store/id_list_json.hpp"

#include <charconv>

namespace qb::catalog {

std::string id_list_json(std::span<const std::int64_t> ids) {
  std::string text;
  text.reserve(2 + ids.size() * 8);
  text += '[';
  // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of
  // room.
  char digits[24];
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ',';
    const char* end = std::to_chars(digits, digits + sizeof digits, ids[i]).ptr;
    text.append(digits, static_cast<std::size_t>(end - digits));
  }
  text += ']';
  return text;
}

}  // namespace qb::catalog
