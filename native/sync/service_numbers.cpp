/*
 * Converts the service's numbers, which may arrive as JSON integers or as decimal text, to signed
 * 64-bit values. Input that does not fit gives none, or JSON null from json_to_i64, and is never
 * clamped.
 */
#include "sync/service_numbers.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace qb::sync {

std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // Only one sign was removed, so "+-5" fails here because "-" is left among the digits.
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars takes a leading "-" but not a "+", so a plus sign is left out of what it reads.
  const std::string_view number = text.front() == '-' ? text : digits;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The minus sign is part of the text read, so "-9223372036854775808" fits while
  // "9223372036854775808" is out of range and gives none.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> signed_integer_of(const Json& value) {
  // Unsigned values go first because is_number_integer accepts them too, and reading them there
  // would skip the upper limit check.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

Json json_to_i64(const Json* value) {
  if (value == nullptr || !value->is_string()) return nullptr;
  const auto number = parse_signed_decimal(value->get_ref<const std::string&>());
  return number ? Json(*number) : Json(nullptr);
}

}  // namespace qb::sync
