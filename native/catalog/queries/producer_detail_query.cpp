#include "catalog/queries/producer_detail_query.hpp"

#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "catalog/queries/detail_payload_reader.hpp"
#include "catalog/queries/query_columns.hpp"
#include "catalog/store/id_list_json.hpp"
#include "core/json.hpp"

namespace qb::catalog {
namespace {

// Fills the file from the stored document; only a text that is no JSON at all is an error.
Status read_payload(std::string_view payload, ProducerDetailFile& file) {
  auto document = read_detail_payload(payload);
  if (!document) return fail("corrupt downloadable payload for " + file.object_id + ": " + document.error());
  file.size = document->size;
  file.updated_at = std::move(document->updated_at);
  file.numeric_object_id = document->numeric_object_id;
  file.kind = std::move(document->kind);
  file.download = std::move(document->download);
  return {};
}

struct DetailRow {
  ProducerDetailFile file;
  std::string object_name;
  std::optional<std::string> thumbnail_url;
  bool hidden = false;
};

Result<DetailRow> read_detail_row(const Statement& row) {
  DetailRow detail;
  std::string_view payload;
  if (auto read = read_columns(row, detail.file.object_id, detail.file.producer, detail.file.pack,
                               detail.file.file_name, payload, detail.file.local_path, detail.object_name,
                               detail.thumbnail_url, detail.hidden);
      !read) {
    return fail(read.error());
  }
  detail.file.synced = detail.file.local_path.has_value();
  if (auto read = read_payload(payload, detail.file); !read) return fail(read.error());
  return detail;
}

Result<std::vector<ProducerDetailObject>> read_objects(
    const CatalogConnection& connection, std::string_view producer, bool show_hidden,
    const std::optional<std::vector<std::int64_t>>& candidates) {
  // Ordering by object id after the name keeps the files of two objects with the same name
  // apart, so each object becomes exactly one entry.
  std::string sql =
      "SELECT d.object_id, d.producer, d.pack, d.file_name, d.payload,\n"
      "  sf.path AS synced_path,\n"
      "  po.object_name, po.thumbnail_url, po.hidden\n"
      "FROM downloadables d\n"
      "LEFT JOIN synced_files sf ON sf.object_id = d.object_id AND sf.file_name = d.file_name\n"
      "JOIN producer_objects po ON po.numeric_id = d.numeric_object_id\n"
      "WHERE d.producer = ?1\n";
  if (!show_hidden) sql += "  AND po.hidden = 0\n";
  if (candidates) sql += "  AND d.numeric_object_id IN (SELECT value FROM json_each(?2))\n";
  sql += "ORDER BY po.object_name COLLATE NOCASE, d.object_id, d.file_name COLLATE NOCASE";

  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind(1, producer); !bound) return fail(bound.error());
  if (candidates) {
    if (auto bound = statement->bind(2, id_list_json(*candidates)); !bound) return fail(bound.error());
  }

  std::vector<ProducerDetailObject> objects;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return fail(has_row.error());
    if (!*has_row) return objects;
    auto row = read_detail_row(*statement);
    if (!row) return fail(row.error());
    if (objects.empty() || objects.back().object_id != row->file.object_id) {
      ProducerDetailObject object;
      object.object_id = row->file.object_id;
      object.name = std::move(row->object_name);
      object.pack = row->file.pack;
      object.thumbnail_url = std::move(row->thumbnail_url);
      object.hidden = row->hidden;
      objects.push_back(std::move(object));
    }
    ProducerDetailObject& object = objects.back();
    // Saturates instead of wrapping: sizes come from stored documents, not from our own counts.
    if (__builtin_add_overflow(object.total_size, row->file.size.value_or(0), &object.total_size)) {
      object.total_size = std::numeric_limits<std::int64_t>::max();
    }
    object.file_count += 1;
    if (row->file.synced) object.synced_count += 1;
    object.files.push_back(std::move(row->file));
  }
}

// Gives each object the display names of its tags, in name order, case ignored.
Status attach_tags(const CatalogConnection& connection, std::vector<ProducerDetailObject>& objects) {
  std::vector<std::int64_t> ids;
  ids.reserve(objects.size());
  for (const auto& object : objects) ids.push_back(object.files.front().numeric_object_id);

  auto statement = connection.prepare(
      "SELECT numeric_id, display_name FROM object_tags\n"
      "WHERE numeric_id IN (SELECT value FROM json_each(?1))\n"
      "ORDER BY numeric_id, display_name COLLATE NOCASE");
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind(1, id_list_json(ids)); !bound) return bound;

  std::unordered_map<std::int64_t, std::vector<std::string>> tags_by_id;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return fail(has_row.error());
    if (!*has_row) break;
    std::int64_t id = 0;
    std::string name;
    if (auto read = read_columns(*statement, id, name); !read) return read;
    tags_by_id[id].push_back(std::move(name));
  }
  for (auto& object : objects) {
    const auto found = tags_by_id.find(object.files.front().numeric_object_id);
    if (found == tags_by_id.end()) continue;
    object.tags = std::move(found->second);
    tags_by_id.erase(found);
  }
  return {};
}

}  // namespace

bool passes_sync_filter(SyncFilter sync_filter, std::int64_t synced_count, std::int64_t file_count) {
  switch (sync_filter) {
    case SyncFilter::synced:
      return synced_count == file_count;
    case SyncFilter::unsynced:
      return synced_count < file_count;
    case SyncFilter::all:
      break;
  }
  return true;
}

Result<std::vector<ProducerDetailObject>> query_producer_detail(
    const CatalogConnection& connection, std::string_view producer, bool show_hidden,
    const std::optional<std::vector<std::int64_t>>& candidates, SyncFilter sync_filter) {
  if (candidates && candidates->empty()) return std::vector<ProducerDetailObject>{};
  auto objects = read_objects(connection, producer, show_hidden, candidates);
  if (!objects) return fail(objects.error());
  if (objects->empty()) return objects;
  if (auto tagged = attach_tags(connection, *objects); !tagged) return fail(tagged.error());
  std::erase_if(*objects, [sync_filter](const ProducerDetailObject& object) {
    return !passes_sync_filter(sync_filter, object.synced_count, object.file_count);
  });
  return objects;
}

}  // namespace qb::catalog
