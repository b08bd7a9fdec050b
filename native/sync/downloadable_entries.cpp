#include "sync/downloadable_entries.hpp"

#include <set>
#include <string>
#include <utility>

#include "catalog/store/downloadable_document.hpp"
#include "core/json_text.hpp"
#include "sync/service_numbers.hpp"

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

// `"key":`, after a comma unless it is the object's first member. The stored form wants the
// members of every object in ascending byte order: each writer below names them in that order.
void append_key(std::string& out, std::string_view key, bool first = false) {
  if (!first) out += ',';
  json_text::append_string(out, key);
  out += ':';
}

// How the service hands a file out: by id under a scheme, or an archive by its name.
struct Download {
  std::string_view scheme;
  std::optional<std::int64_t> id;
};

// The stored text of one file: `kind` is the text of its "kind" member, `updated_at` the
// element's own value, passed through.
catalog::DownloadableEntry entry_for(const Download& download, const std::string& file_name,
                                     std::string_view kind, const Json& size, const Json* updated_at,
                                     const LibraryPreviewItem& item) {
  std::string head = "{";
  append_key(head, stored::kDownload, true);
  head += '{';
  if (download.id) {
    append_key(head, stored::kId, true);
    json_text::append_integer(head, *download.id);
  } else {
    append_key(head, stored::kName, true);
    json_text::append_string(head, file_name);
  }
  append_key(head, stored::kScheme);
  json_text::append_string(head, download.scheme);
  head += '}';
  append_key(head, stored::kFileName);
  json_text::append_string(head, file_name);
  append_key(head, stored::kKind);

  std::string tail;
  append_key(tail, stored::kNumericObjectId);
  json_text::append_integer(tail, item.numeric_object_id);
  append_key(tail, stored::kObjectId);
  json_text::append_string(tail, item.id);
  append_key(tail, stored::kPack);
  json_text::append_string(tail, item.name);
  append_key(tail, stored::kProducer);
  json_text::append_string(tail, item.creator_name);
  append_key(tail, stored::kSize);
  json_text::append_document(tail, size);
  append_key(tail, stored::kUpdatedAt);
  json_text::append_document(tail, updated_at != nullptr ? *updated_at : Json(nullptr));
  tail += '}';

  // Sized once: an archive's listing is most of the text and is copied a single time.
  std::string text;
  text.reserve(head.size() + kind.size() + tail.size());
  text.append(head).append(kind).append(tail);
  return catalog::DownloadableEntry(std::move(text));
}

// The "kind" text of an archive whose "extractedFiles" are `listed` (none when not a list).
std::string archive_kind(const Json* listed) {
  std::string kind = "{";
  append_key(kind, stored::kContents, true);
  kind += '{';
  if (listed != nullptr) {
    append_key(kind, stored::kFiles, true);
    kind += '[';
    bool first = true;
    for (const Json& element : *listed) {
      if (!element.is_object()) continue;
      const Json* path = member(element, "path");
      if (path == nullptr || !path->is_string()) continue;
      if (!first) kind += ',';
      first = false;
      kind += '{';
      append_key(kind, stored::kPath, true);
      json_text::append_string(kind, path->get_ref<const std::string&>());
      append_key(kind, stored::kSize);
      json_text::append_document(kind, json_to_i64(member(element, "size")));
      kind += '}';
    }
    kind += ']';
    append_key(kind, stored::kStatus);
    json_text::append_string(kind, stored::kAvailable);
  } else {
    append_key(kind, stored::kStatus, true);
    json_text::append_string(kind, stored::kUnavailable);
  }
  kind += '}';
  append_key(kind, stored::kType);
  json_text::append_string(kind, stored::kArchiveType);
  kind += '}';
  return kind;
}

std::string file_kind() {
  std::string kind = "{";
  append_key(kind, stored::kType, true);
  json_text::append_string(kind, stored::kFileType);
  kind += '}';
  return kind;
}

// The schemes an object already lists, so each download is listed once: a scheme name with the
// id in decimal or the archive's name.
using SeenDownloads = std::set<std::pair<std::string, std::string>>;

void add_archives(const Json& archives, const LibraryPreviewItem& item, SeenDownloads& seen,
                  std::vector<catalog::DownloadableEntry>& entries) {
  for (const Json& element : archives) {
    if (!element.is_object()) continue;
    const std::string* name = name_of(element);
    if (name == nullptr) continue;
    const Json* id_value = member(element, "id");
    const std::optional<std::int64_t> id = id_value != nullptr ? signed_integer_of(*id_value) : std::nullopt;
    const Download download{id ? stored::kArchiveIdScheme : stored::kArchiveNameScheme, id};
    if (!seen.emplace(download.scheme, id ? std::to_string(*id) : *name).second) continue;
    entries.push_back(entry_for(download, *name, archive_kind(array_member(element, "extractedFiles")),
                                json_to_i64(member(element, "size")), member(element, "updatedAt"), item));
  }
}

void add_files(const Json& files, std::string_view scheme, const LibraryPreviewItem& item,
               SeenDownloads& seen, std::vector<catalog::DownloadableEntry>& entries) {
  for (const Json& element : files) {
    if (!element.is_object()) continue;
    const std::string* name = name_of(element);
    const Json* id_value = member(element, "id");
    const std::optional<std::int64_t> id = id_value != nullptr ? signed_integer_of(*id_value) : std::nullopt;
    if (name == nullptr || !id) continue;
    if (!seen.emplace(std::string(scheme), std::to_string(*id)).second) continue;
    entries.push_back(entry_for(Download{scheme, id}, *name, file_kind(),
                                json_to_i64(member(element, "size")), member(element, "updatedAt"), item));
  }
}

}  // namespace

Result<std::vector<catalog::DownloadableEntry>> read_downloadable_entries(std::string_view answer,
                                                                          const LibraryPreviewItem& item) {
  auto downloadables = parse_json(answer);
  if (!downloadables) return fail(std::move(downloadables.error()));
  std::vector<catalog::DownloadableEntry> entries;
  if (!downloadables->is_object()) return entries;
  SeenDownloads seen;
  const Json* archives = array_member(*downloadables, "archives");
  if (archives != nullptr && !archives->empty()) {
    // Parts and pdfs repeat what the archives hold; they stand in only for an object without any.
    add_archives(*archives, item, seen, entries);
    return entries;
  }
  if (const Json* parts = array_member(*downloadables, "parts"))
    add_files(*parts, stored::kFileIdScheme, item, seen, entries);
  if (const Json* pdfs = array_member(*downloadables, "pdfs"))
    add_files(*pdfs, stored::kPdfOriginalScheme, item, seen, entries);
  return entries;
}

}  // namespace qb::sync
