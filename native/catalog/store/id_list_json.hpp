#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qb::catalog {

// A list of numeric object ids as one JSON array text ("[3,1,2]"). Statements take such a list
// as a single parameter, "IN (SELECT value FROM json_each(?))", so no list is ever too long for
// the database's limit on bound parameters.
std::string id_list_json(std::span<const std::int64_t> ids);

}  // namespace qb::catalog
