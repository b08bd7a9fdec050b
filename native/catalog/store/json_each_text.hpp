#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qb::catalog {

// JSON texts that a statement takes as a single parameter and reads back with json_each: names
// come back byte for byte, bytes beyond ASCII as they are. json_each cannot read back a control
// character, so a text holding one is refused.

// Appends `text` as a JSON string; false, with `out` partly written, for a control character.
[[nodiscard]] bool append_json_text(std::string& out, std::string_view text);

// Each name with its count as one JSON object ({"a":3,"b":1}); none when a name is refused.
std::optional<std::string> name_counts_json(const std::map<std::string, std::int64_t, std::less<>>& counts);

}  // namespace qb::catalog
