#include "sync/downloadable_entries.hpp"

#include <set>
#include <string>
#include <utility>

#include "catalog/store/downloadable_document.hpp"

namespace qb::sync {
namespace {

namespace stored = catalog::downloadable_document;

const Json* member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json* array_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_array() ? value : nullptr;
}

const std::string* name_of(const Json& element) {
  const Json* name = member(element, "name");
  return name != nullptr && name->is_string() ? name->get_ptr<const std::string*>() : nullptr;
}

Json entry_for(const Json& element, const std::string& file_name, Json download, Json kind,
               const LibraryPreviewItem& item) {
  const Json* updated_at = member(element, "updatedAt");
  return Json{{stored::kDownload, std::move(download)},
              {stored::kFileName, file_name},
              {stored::kKind, std::move(kind)},
              {stored::kNumericObjectId, item.numeric_object_id},
              {stored::kObjectId, item.id},
              {stored::kPack, item.name},
              {stored::kProducer, item.creator_name},
              {stored::kSize, json_to_i64(member(element, "size"))},
              {stored::kUpdatedAt, updated_at != nullptr ? *updated_at : Json(nullptr)}};
}

// The schemes an object already lists, so each download is listed once: a scheme name with the
// id in decimal or the archive's name.
using SeenDownloads = std::set<std::pair<std::string, std::string>>;

void add_archives(const Json& archives, const LibraryPreviewItem& item, SeenDownloads& seen,
                  std::vector<Json>& entries) {
  for (const Json& element : archives) {
    if (!element.is_object()) continue;
    const std::string* name = name_of(element);
    if (name == nullptr) continue;
    const Json* id_value = member(element, "id");
    const std::optional<std::int64_t> id = id_value != nullptr ? signed_integer_of(*id_value) : std::nullopt;
    const char* scheme = id ? stored::kArchiveIdScheme : stored::kArchiveNameScheme;
    Json download = id ? Json{{stored::kId, *id}, {stored::kScheme, scheme}}
                       : Json{{stored::kName, *name}, {stored::kScheme, scheme}};
    if (!seen.emplace(scheme, id ? std::to_string(*id) : *name).second) continue;
    Json kind{{stored::kContents, build_archive_contents(array_member(element, "extractedFiles"))},
              {stored::kType, stored::kArchiveType}};
    entries.push_back(entry_for(element, *name, std::move(download), std::move(kind), item));
  }
}

void add_files(const Json& files, std::string_view scheme, const LibraryPreviewItem& item,
               SeenDownloads& seen, std::vector<Json>& entries) {
  for (const Json& element : files) {
    if (!element.is_object()) continue;
    const std::string* name = name_of(element);
    const Json* id_value = member(element, "id");
    const std::optional<std::int64_t> id = id_value != nullptr ? signed_integer_of(*id_value) : std::nullopt;
    if (name == nullptr || !id) continue;
    if (!seen.emplace(std::string(scheme), std::to_string(*id)).second) continue;
    entries.push_back(entry_for(element, *name, Json{{stored::kId, *id}, {stored::kScheme, scheme}},
                                Json{{stored::kType, stored::kFileType}}, item));
  }
}

}  // namespace

std::optional<Json> extracted_file_from_json(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const Json* path = member(element, "path");
  if (path == nullptr || !path->is_string()) return std::nullopt;
  return Json{{stored::kPath, *path}, {stored::kSize, json_to_i64(member(element, "size"))}};
}

Json build_archive_contents(const Json* extracted_files) {
  if (extracted_files == nullptr || !extracted_files->is_array()) {
    return Json{{stored::kStatus, stored::kUnavailable}};
  }
  Json files = Json::array();
  for (const Json& element : *extracted_files) {
    if (auto file = extracted_file_from_json(element)) files.push_back(std::move(*file));
  }
  return Json{{stored::kFiles, std::move(files)}, {stored::kStatus, stored::kAvailable}};
}

std::vector<Json> build_downloadable_entries(const Json& downloadables, const LibraryPreviewItem& item) {
  std::vector<Json> entries;
  if (!downloadables.is_object()) return entries;
  SeenDownloads seen;
  const Json* archives = array_member(downloadables, "archives");
  if (archives != nullptr && !archives->empty()) {
    // Parts and pdfs repeat what the archives hold; they stand in only for an object without any.
    add_archives(*archives, item, seen, entries);
    return entries;
  }
  if (const Json* parts = array_member(downloadables, "parts"))
    add_files(*parts, stored::kFileIdScheme, item, seen, entries);
  if (const Json* pdfs = array_member(downloadables, "pdfs"))
    add_files(*pdfs, stored::kPdfOriginalScheme, item, seen, entries);
  return entries;
}

}  // namespace qb::sync
