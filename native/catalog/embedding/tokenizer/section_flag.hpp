#pragma once

#include "core/json.hpp"

namespace qb::catalog::tokenizer {

// A yes/no setting of a tokenizer section: `fallback` when it is missing or not a boolean, as the
// tokenizer files written by different tools leave out what they do not change.
inline bool section_flag(const Json& section, const char* key, bool fallback) {
  const auto it = section.find(key);
  return it != section.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace qb::catalog::tokenizer
