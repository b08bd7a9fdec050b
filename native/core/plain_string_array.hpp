#pragma once

// Telling a stored list of plain names from any other JSON text: the producers' thumbnail and tag
// lists are megabytes that every producer list checks before passing them on as they are.

#include <string_view>

namespace qb::json_text {

// Whether `text` is a compact JSON array of strings whose bytes are all printable ASCII but the
// quote and the backslash, as SQLite's json_group_array writes plain ones: such a list reads as
// the bytes between each pair of quotes and is written back unchanged. The text is looked at 64
// bytes at a time, by masks of its quotes, commas and other bytes, rather than string by string.
bool is_plain_string_array(std::string_view text);

}  // namespace qb::json_text
