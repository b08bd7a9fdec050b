#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace qb::sync {

// The texts of the "name" members of the array's elements, in order; elements that are not
// objects or have no text "name" are left out.
std::vector<std::string> collect_json_tag_names(const Json& array);

// The catalog's detail document of one object from the service's snake_case answer: fourteen
// camelCase members, always present, sorted by name; the service's values copied unchanged
// except the flattened category names, "name" and "url" (texts) and "images" and "tags"
// (arrays). None when the answer is not a JSON object.
std::optional<Json> normalize_object_detail(const Json& document);

}  // namespace qb::sync
