#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qb::catalog {

// The element tokens (quotes and escapes kept as written) of a compact JSON array of strings such
// as SQLite's json_group_array writes: "[\"a\",\"b\"]". None when the text is anything else, so a
// caller never edits a list it does not fully understand.
std::optional<std::vector<std::string_view>> string_array_tokens(std::string_view text);

// The compact array text of element tokens.
std::string join_string_array_tokens(std::span<const std::string_view> tokens);

}  // namespace qb::catalog
