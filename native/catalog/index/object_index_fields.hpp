#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// The columns of one downloadable file, read from its document once it passed every check.
struct DownloadableColumns {
  std::string object_id;
  std::string producer;
  std::string pack;
  std::string file_name;
  std::int64_t numeric_object_id = 0;
};

// Checks one downloadable document of the object `object_id` and reads its columns. The failure
// texts name the first field at fault, in the order the fields are checked.
Result<DownloadableColumns> read_downloadable_columns(const Json& document, std::string_view object_id);

// What the per-object rows, the tags and the full-text row of one object are made of.
struct ObjectIndexFields {
  std::string producer;
  std::string pack;
  // 0 when neither the detail nor the first file carries one: such an object gets no
  // per-object rows.
  std::int64_t numeric_id = 0;
  std::string name;
  std::string description;
  std::optional<std::string> thumbnail_url;
  // In document order, duplicates kept.
  std::vector<std::string> tags;
};

// Derives the object's fields from its detail document (when there is one) and its already
// checked files: the producer and pack of the first file (the detail's designer when there is no
// file), the numeric id of the detail, else of the first file.
ObjectIndexFields derive_object_index_fields(const std::optional<Json>& detail,
                                             std::span<const DownloadableColumns> files);

// The numeric id a detail document gives its object, when it carries one that fits 64 bits.
std::optional<std::int64_t> detail_numeric_id(const Json& detail);

// A JSON integer that fits a signed 64-bit value; fractions and texts are refused.
std::optional<std::int64_t> json_int64(const Json& value);

}  // namespace qb::catalog
