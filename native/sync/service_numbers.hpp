#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.hpp"

namespace qb::sync {

// Reads a signed 64-bit decimal integer written as the service writes numbers in texts: an
// optional "+" or "-" followed by at least one digit and nothing else. An empty text, a lone
// sign, any other character (spaces, a decimal point) or an overflow gives none.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text);

// A JSON integer that fits a signed 64-bit integer (negative values included); none for a
// fraction (also 56.0), a text or any other value.
std::optional<std::int64_t> signed_integer_of(const Json& value);

// The JSON integer that a service text such as "1048576" or "+5" holds; null for anything else:
// a missing member, null, a JSON number, a text that is not a signed 64-bit decimal integer.
Json json_to_i64(const Json* value);

}  // namespace qb::sync
