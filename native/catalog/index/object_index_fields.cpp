/*
 * Turns loosely typed JSON into the typed values the index stores. Small lookup helpers answer
 * "absent" for a missing key or a wrong type, and the two readers above them differ in what they
 * make of that: a downloadable document is rejected with an error at its first bad field, while a
 * detail document just leaves the matching output empty. Columns that passed the strict reader are
 * then merged with the detail into one set of fields. Nothing here keeps state between calls.
 */
#include "catalog/index/object_index_fields.hpp"

#include <limits>

#include "catalog/store/downloadable_document.hpp"

namespace qb::catalog {
namespace {

// The pointer refers into `object`, so it is valid only while that document lives unchanged.
// Because a non-object gives nullptr, lookups can be chained without a type check at each level.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Looks at the first image only: if that one has no usable thumbnail, the result is empty even
// when a later image has one.
std::optional<std::string> first_thumbnail_url(const Json& detail) {
  const Json* images = member(detail, "images");
  if (images == nullptr || !images->is_array() || images->empty()) return std::nullopt;
  const Json* thumbnail = member(images->front(), "thumbnail");
  if (thumbnail == nullptr) return std::nullopt;
  return text_member(*thumbnail, "url");
}

std::vector<std::string> text_tags(const Json& detail) {
  std::vector<std::string> tags;
  const Json* list = member(detail, "tags");
  if (list == nullptr || !list->is_array()) return tags;
  for (const Json& tag : *list) {
    if (tag.is_string()) tags.push_back(tag.get<std::string>());
  }
  return tags;
}

// A name that is present but "" still counts as a name and hides the username; only a missing or
// non-text name moves on to it.
std::string designer_producer(const Json& detail) {
  const Json* designer = member(detail, "designer");
  if (designer == nullptr) return {};
  if (auto name = text_member(*designer, "name")) return *name;
  if (auto username = text_member(*designer, "username")) return *username;
  return {};
}

}  // namespace

std::optional<std::int64_t> json_int64(const Json& value) {
  // `is_number_integer` is also true for unsigned values, so these are held back here for the
  // range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto unsigned_value = value.get<std::uint64_t>();
    // Compared as unsigned, before the cast: 9223372036854775807 passes, 9223372036854775808 is
    // refused instead of turning negative.
    if (unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(unsigned_value);
    }
  }
  return std::nullopt;
}

Result<DownloadableColumns> read_downloadable_columns(const Json& document, std::string_view object_id) {
  namespace stored = downloadable_document;
  if (!document.is_object()) return fail("invalid_downloadable_entry");
  DownloadableColumns columns;
  auto owner = text_member(document, stored::kObjectId);
  if (!owner) return fail("invalid_downloadable_object_id");
  // An exact text comparison, with no trimming or number parsing: "7 " does not match "7".
  if (*owner != object_id) return fail("mismatched_object_id");
  columns.object_id = std::move(*owner);
  auto producer = text_member(document, stored::kProducer);
  if (!producer) return fail("invalid_downloadable_producer");
  columns.producer = std::move(*producer);
  auto pack = text_member(document, stored::kPack);
  if (!pack) return fail("invalid_downloadable_pack");
  columns.pack = std::move(*pack);
  auto file_name = text_member(document, stored::kFileName);
  if (!file_name) return fail("invalid_downloadable_file_name");
  columns.file_name = std::move(*file_name);
  const Json* numeric = member(document, stored::kNumericObjectId);
  // A missing id and one of the wrong kind or size both end as nullopt and share one error text.
  // Zero and negative ids pass.
  const auto numeric_id = numeric == nullptr ? std::nullopt : json_int64(*numeric);
  if (!numeric_id) return fail("missing numericObjectId in downloadable payload");
  columns.numeric_object_id = *numeric_id;
  return columns;
}

std::optional<std::int64_t> detail_numeric_id(const Json& detail) {
  const Json* id = member(detail, "id");
  return id == nullptr ? std::nullopt : json_int64(*id);
}

ObjectIndexFields derive_object_index_fields(const std::optional<Json>& detail,
                                             std::span<const DownloadableColumns> files) {
  ObjectIndexFields fields;
  // The first file decides even when its producer or pack is "": the designer is consulted only
  // when there are no files at all.
  if (!files.empty()) {
    fields.producer = files.front().producer;
    fields.pack = files.front().pack;
  } else if (detail) {
    fields.producer = designer_producer(*detail);
  }
  // Tests whether an id was read, not its value, so a detail id of 0 is kept and does not fall
  // back to the file's.
  if (auto id = detail ? detail_numeric_id(*detail) : std::nullopt) {
    fields.numeric_id = *id;
  } else if (!files.empty()) {
    fields.numeric_id = files.front().numeric_object_id;
  }
  if (detail) {
    fields.name = text_member(*detail, "name").value_or("");
    fields.description = text_member(*detail, "description").value_or("");
    fields.thumbnail_url = first_thumbnail_url(*detail);
    fields.tags = text_tags(*detail);
  }
  return fields;
}

}  // namespace qb::catalog
