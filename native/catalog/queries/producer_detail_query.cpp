#include "catalog/queries/producer_detail_query.hpp"

#include <sqlite3.h>

#include <algorithm>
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
std::optional<std::string> read_payload(std::string_view payload, ProducerDetailFile& file) {
  auto document = read_detail_payload(payload);
  if (!document) return "corrupt downloadable payload for " + file.object_id + ": " + document.error();
  file.size = document->size;
  file.updated_at = std::move(document->updated_at);
  file.numeric_object_id = document->numeric_object_id;
  file.kind = std::move(document->kind);
  file.download = std::move(document->download);
  return std::nullopt;
}

// What the rows of one object share; read once per run of its rows.
struct ObjectColumns {
  std::string name;
  std::optional<std::string> thumbnail_url;
  bool hidden = false;
};

struct DetailRow {
  ProducerDetailFile file;
  std::size_t object = 0;  // into the ObjectColumns read so far
  // A corrupt document fails the answer only when it is the first in the answer's order.
  std::optional<std::string> payload_error;
};

// Columns 6 to 8 of a row.
Result<ObjectColumns> read_object_columns(const Statement& row) {
  ObjectColumns object;
  for (auto read : {read_column(row, 6, object.name), read_column(row, 7, object.thumbnail_url),
                    read_column(row, 8, object.hidden)}) {
    if (!read) return fail(read.error());
  }
  return object;
}

Result<DetailRow> read_file_columns(const Statement& row) {
  DetailRow detail;
  std::string_view payload;
  if (auto read = read_columns(row, detail.file.object_id, detail.file.producer, detail.file.pack,
                               detail.file.file_name, payload, detail.file.local_path);
      !read) {
    return fail(read.error());
  }
  detail.file.synced = detail.file.local_path.has_value();
  detail.payload_error = read_payload(payload, detail.file);
  return detail;
}

// SQLite's NOCASE collation: ASCII letters folded, then the shorter text first.
int compare_nocase(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  const int order = sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(common));
  if (order != 0) return order;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The rows as the statement returned them, and the columns of their objects.
struct DetailRows {
  std::vector<DetailRow> rows;
  std::vector<ObjectColumns> objects;

  // The answer's order of two rows: object name (case ignored), object id, file name (case
  // ignored). Below zero when `a` comes first.
  int object_order(std::size_t a, std::size_t b) const {
    if (const int by_name = compare_nocase(objects[rows[a].object].name, objects[rows[b].object].name);
        by_name != 0) {
      return by_name;
    }
    return rows[a].file.object_id.compare(rows[b].file.object_id);
  }
  bool before(std::size_t a, std::size_t b) const {
    if (const int by_object = object_order(a, b); by_object != 0) return by_object < 0;
    return compare_nocase(rows[a].file.file_name, rows[b].file.file_name) < 0;
  }

  // Row indices in the answer's order, rows that compare equal in the order they came. The files
  // of an object come one after the other, so its run of rows is put in order by file name and
  // the runs by object; only when two runs belong to one place in the order (a rare catalog) are
  // all rows sorted together.
  std::vector<std::size_t> answer_order() const {
    struct Run {
      std::size_t begin;
      std::size_t end;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (runs.empty() || rows[i].object != rows[runs.back().begin].object ||
          rows[i].file.object_id != rows[runs.back().begin].file.object_id) {
        runs.push_back({i, i + 1});
      } else {
        runs.back().end = i + 1;
      }
    }
    std::stable_sort(runs.begin(), runs.end(),
                     [this](const Run& a, const Run& b) { return object_order(a.begin, b.begin) < 0; });
    std::vector<std::size_t> order;
    order.reserve(rows.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
      if (r > 0 && object_order(runs[r - 1].begin, runs[r].begin) == 0) {
        order.resize(rows.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [this](std::size_t a, std::size_t b) { return before(a, b); });
        return order;
      }
      const auto first = static_cast<std::ptrdiff_t>(order.size());
      for (std::size_t i = runs[r].begin; i < runs[r].end; ++i) order.push_back(i);
      std::stable_sort(order.begin() + first, order.end(), [this](std::size_t a, std::size_t b) {
        return compare_nocase(rows[a].file.file_name, rows[b].file.file_name) < 0;
      });
    }
    return order;
  }
};

Result<std::vector<ProducerDetailObject>> read_objects(
    const CatalogConnection& connection, std::string_view producer, bool show_hidden,
    const std::optional<std::vector<std::int64_t>>& candidates) {
  // The rows are put in order here rather than by the statement: sorting them there would carry
  // every file document through SQLite's sorter, which spills them to temporary files.
  std::string sql =
      "SELECT d.object_id, d.producer, d.pack, d.file_name, d.payload,\n"
      "  sf.path AS synced_path,\n"
      "  po.object_name, po.thumbnail_url, po.hidden, po.numeric_id\n"
      "FROM downloadables d\n"
      "LEFT JOIN synced_files sf ON sf.object_id = d.object_id AND sf.file_name = d.file_name\n"
      "JOIN producer_objects po ON po.numeric_id = d.numeric_object_id\n"
      "WHERE d.producer = ?1\n";
  if (!show_hidden) sql += "  AND po.hidden = 0\n";
  if (candidates) sql += "  AND d.numeric_object_id IN (SELECT value FROM json_each(?2))\n";

  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind(1, producer); !bound) return fail(bound.error());
  if (candidates) {
    if (auto bound = statement->bind(2, id_list_json(*candidates)); !bound) return fail(bound.error());
  }

  DetailRows read;
  std::int64_t current_numeric_id = 0;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return fail(has_row.error());
    if (!*has_row) break;
    auto row = read_file_columns(*statement);
    if (!row) return fail(row.error());
    auto numeric_id = integer_column(*statement, 9);
    if (!numeric_id) return fail(numeric_id.error());
    if (read.objects.empty() || *numeric_id != current_numeric_id) {
      auto object = read_object_columns(*statement);
      if (!object) return fail(object.error());
      read.objects.push_back(std::move(*object));
      current_numeric_id = *numeric_id;
    }
    row->object = read.objects.size() - 1;
    read.rows.push_back(std::move(*row));
  }

  std::vector<ProducerDetailObject> objects;
  for (const std::size_t index : read.answer_order()) {
    DetailRow& row = read.rows[index];
    if (row.payload_error) return fail(std::move(*row.payload_error));
    if (objects.empty() || objects.back().object_id != row.file.object_id) {
      const ObjectColumns& columns = read.objects[row.object];
      ProducerDetailObject object;
      object.object_id = row.file.object_id;
      object.name = columns.name;
      object.pack = row.file.pack;
      object.thumbnail_url = columns.thumbnail_url;
      object.hidden = columns.hidden;
      objects.push_back(std::move(object));
    }
    ProducerDetailObject& object = objects.back();
    // Saturates instead of wrapping: sizes come from stored documents, not from our own counts.
    if (__builtin_add_overflow(object.total_size, row.file.size.value_or(0), &object.total_size)) {
      object.total_size = std::numeric_limits<std::int64_t>::max();
    }
    object.file_count += 1;
    if (row.file.synced) object.synced_count += 1;
    object.files.push_back(std::move(row.file));
  }
  return objects;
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
    auto id = integer_column(*statement, 0);
    if (!id) return fail(id.error());
    auto name = text_column(*statement, 1);
    if (!name) return fail(name.error());
    tags_by_id[*id].push_back(std::move(*name));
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
