/*
 * Rebuilds the library index as one JSON document from its stored rows, and checks such a document
 * before use. Assembly reads the metadata row, then the objects, then the files, and gives up with
 * none at the first row it cannot read, so a partial index is not returned. Validation is a
 * separate step that assembly does not call; the caller has to run it on the result.
 */
#include "catalog/queries/library_index_readback.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/store/catalog_schema.hpp"
#include "catalog/store/downloadable_document.hpp"
#include "catalog/store/query_columns.hpp"

namespace qb::catalog {
namespace {

// The document's member names, for its assembly and its check.
constexpr char kDownloadables[] = "downloadables";
// Used by assembly alone: validation does not look at this member, nor at `totalObjects`.
constexpr char kGeneratedAt[] = "generatedAt";
constexpr char kObjects[] = "objects";
constexpr char kTotalObjects[] = "totalObjects";
constexpr char kVersion[] = "version";

// The view points into the statement's current row, so it is parsed before the next step; the
// returned document owns its data. A stored JSON `null` is a document, not none.
std::optional<Json> parse_document(const Statement& statement, int column) {
  auto text = text_column_view(statement, column);
  if (!text) return std::nullopt;
  auto document = parse_json(*text);
  if (!document) return std::nullopt;
  return std::move(*document);
}

// The limit is inclusive and counts bytes, not characters: 300 two-byte characters make 600 bytes
// and exceed 512. Without a limit just the presence and the string type are checked.
bool text_member_within(const Json& entry, const char* key, std::optional<std::size_t> max_bytes) {
  auto member = entry.find(key);
  if (member == entry.end() || !member->is_string()) return false;
  return !max_bytes || member->get_ref<const std::string&>().size() <= *max_bytes;
}

}  // namespace

std::optional<Json> assemble_library_index(const CatalogConnection& connection) {
  // Three statements outside a transaction, each on its own snapshot: the answer may mix moments
  // of a refresh that commits meanwhile, as every reader of the index may.
  auto meta =
      connection.prepare("SELECT version, generated_at, total_objects FROM library_meta WHERE singleton = 1");
  if (!meta) return std::nullopt;
  auto has_meta = meta->step();
  // A failed step and a missing row both end as none; the caller cannot tell them apart.
  if (!has_meta || !*has_meta) return std::nullopt;
  std::int64_t version = 0;
  std::string generated_at;
  std::int64_t total_objects = 0;
  if (!read_columns(*meta, version, generated_at, total_objects)) return std::nullopt;

  Json objects = Json::object();
  // Needs no ORDER BY, because the JSON object sorts its keys by bytes: "10" comes before "9".
  auto object_rows = connection.prepare("SELECT object_id, payload FROM objects");
  if (!object_rows) return std::nullopt;
  for (;;) {
    auto row = object_rows->step();
    if (!row) return std::nullopt;
    if (!*row) break;
    auto object_id = text_column(*object_rows, 0);
    if (!object_id) return std::nullopt;
    auto payload = parse_document(*object_rows, 1);
    if (!payload) return std::nullopt;
    objects[std::move(*object_id)] = std::move(*payload);
  }

  // Starts as an explicit array, so a library without files gives `[]` and not null.
  Json downloadables = Json::array();
  // An array keeps the order of insertion, so the order must come from the statement.
  auto file_rows = connection.prepare("SELECT payload FROM downloadables ORDER BY ordinal ASC");
  if (!file_rows) return std::nullopt;
  for (;;) {
    auto row = file_rows->step();
    if (!row) return std::nullopt;
    if (!*row) break;
    auto payload = parse_document(*file_rows, 0);
    if (!payload) return std::nullopt;
    downloadables.push_back(std::move(*payload));
  }

  Json document = Json::object();
  document[kVersion] = version;
  document[kGeneratedAt] = std::move(generated_at);
  // The recorded number, not the size of `objects`; the two may differ.
  document[kTotalObjects] = total_objects;
  document[kDownloadables] = std::move(downloadables);
  document[kObjects] = std::move(objects);
  return document;
}

// Stops at the first bad entry; an empty array passes. The argument must already be known to be an
// array, which `validate_library_index` checks first.
bool all_downloadables_valid(const Json& downloadables) {
  for (const auto& entry : downloadables) {
    if (!entry.is_object()) return false;
    namespace stored = downloadable_document;
    if (!text_member_within(entry, stored::kObjectId, kMaxIndexObjectIdBytes)) return false;
    for (const char* name : {stored::kProducer, stored::kPack, stored::kFileName}) {
      if (!text_member_within(entry, name, std::nullopt)) return false;
    }
  }
  return true;
}

// The cheap checks of version, types and counts come first, so an oversized list is refused before
// its entries are walked. Both bounds are inclusive: 200,000 objects pass, 200,001 do not.
bool validate_library_index(const Json& document) {
  if (!document.is_object()) return false;
  auto version = document.find(kVersion);
  // Stored integers parse as signed or unsigned; both compare by value.
  if (version == document.end() || !version->is_number_integer() || *version != kLibraryIndexVersion)
    return false;
  auto downloadables = document.find(kDownloadables);
  if (downloadables == document.end() || !downloadables->is_array() ||
      downloadables->size() > kMaxIndexDownloadables) {
    return false;
  }
  auto objects = document.find(kObjects);
  if (objects == document.end() || !objects->is_object() || objects->size() > kMaxIndexObjects) return false;
  return all_downloadables_valid(*downloadables);
}

}  // namespace qb::catalog
