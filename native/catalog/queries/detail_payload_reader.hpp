#pragma once

// Reads the few fields the producer panel shows out of a stored file document in one pass. Only
// `kind` and `download`, which the page receives whole, become documents; everything else in
// the payload is skipped without being built.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::catalog {

struct DetailPayload {
  std::optional<std::int64_t> size;       // a JSON integer in the signed 64-bit range
  std::optional<std::string> updated_at;  // a JSON string
  std::int64_t numeric_object_id = 0;     // a JSON integer in range, else 0
  Json kind;                              // null when absent
  Json download;                          // null when absent
};

// Fails with the JSON reader's message when the text is not JSON. A document that is not an
// object, or whose fields have other types, gives the defaults.
Result<DetailPayload> read_detail_payload(std::string_view payload);

}  // namespace qb::catalog
