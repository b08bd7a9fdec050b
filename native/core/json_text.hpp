#pragma once

// Appending compact JSON text to a string, without building a document first: the command
// answers can be large (a producer's whole detail) and are written once.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace qb::json_text {

// A JSON string literal. Control characters, quotes and backslashes are escaped; bytes that are
// not valid UTF-8 are written as U+FFFD instead of failing.
void append_string(std::string& out, std::string_view text);
void append_integer(std::string& out, std::int64_t value);
// Always with a fraction part or an exponent ("0.0"), null when not finite.
void append_number(std::string& out, double value);
// A parsed document, compact, keys in ascending byte order.
void append_document(std::string& out, const Json& document);

}  // namespace qb::json_text
