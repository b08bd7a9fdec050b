#pragma once

// Reads the few fields the producer panel shows out of a stored file document in one pass. `kind`
// and `download`, which the page receives whole, come out as their printed text: a document in the
// form the index writer stores (compact, keys in byte order, plain strings and integers) is only
// checked and sliced; any other is parsed and printed, so both ways answer the same text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/text_blocks.hpp"

namespace qb::catalog {

struct DetailPayload {
  std::optional<std::int64_t> size;       // a JSON integer in the signed 64-bit range
  std::optional<std::string> updated_at;  // a JSON string
  std::int64_t numeric_object_id = 0;     // a JSON integer in range, else 0
  RawJson kind;                           // null when absent
  RawJson download;                       // null when absent
};

// Fails with the JSON reader's message when the text is not JSON. A document that is not an
// object, or whose fields have other types, gives the defaults. `kind` and `download` sliced from a
// document in the stored form are kept in `texts`, which the many documents of one answer share.
Result<DetailPayload> read_detail_payload(std::string_view payload, const std::shared_ptr<TextBlocks>& texts);

// The general way alone, which parses every document; the fast way must always agree with it.
Result<DetailPayload> read_detail_payload_by_parsing(std::string_view payload);

}  // namespace qb::catalog
