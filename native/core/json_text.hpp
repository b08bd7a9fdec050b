#pragma once

// Appending compact JSON text to a string, without building a document first: the command
// answers can be large (a producer's whole detail) and are written once.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace qb::json_text {

// A JSON string literal. Control characters, quotes and backslashes are escaped; bytes that are
// not valid UTF-8 are written as U+FFFD instead of failing, one for each maximal subpart
// (`utf8_replaced_length`). Every JSON text this program prints writes its strings here.
void append_string(std::string& out, std::string_view text);
void append_integer(std::string& out, std::int64_t value);
// The shortest digits that read back as the value, always with a fraction part or an exponent:
// in full from 1e-4 up to below 1e15 ("0.0", "10000000.0", "0.000123"), in scientific otherwise
// ("1e+15", "1.5e-05"), as the JSON library prints its documents; null when not finite. Every
// JSON text this program prints writes its numbers with a fraction here.
void append_number(std::string& out, double value);
// A parsed document, compact, keys in ascending byte order.
void append_document(std::string& out, const Json& document);

}  // namespace qb::json_text
