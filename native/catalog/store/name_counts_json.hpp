#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qb::catalog {

// Each name with its count as one JSON object text ({"a":3,"b":1}), which a statement takes as a
// single parameter and reads back with json_each: its keys come back byte for byte, bytes beyond
// ASCII as they are. None when a name holds a control character, which json_each cannot read back.
std::optional<std::string> name_counts_json(const std::map<std::string, std::int64_t, std::less<>>& counts);

}  // namespace qb::catalog
