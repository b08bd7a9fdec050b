#include "catalog/queries/producer_detail_query.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "catalog/queries/detail_payload_reader.hpp"
#include "catalog/store/id_list_json.hpp"
#include "catalog/store/nocase_order.hpp"
#include "catalog/store/query_columns.hpp"
#include "core/json.hpp"

namespace qb::catalog {
namespace {

// Fills the file from the stored document; only a text that is no JSON at all is an error.
std::optional<std::string> read_payload(std::string_view payload, const std::shared_ptr<TextBlocks>& texts,
                                        ProducerDetailFile& file) {
  auto document = read_detail_payload(payload, texts);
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

// Rows that came one after the other with the same object: the files of one object, as a rule.
// Its files are read straight into the vector the answer keeps, so each document is moved once
// instead of through one vector of every row of the producer (hundreds of megabytes for a large
// one, copied again at each growth).
struct DetailRun {
  std::size_t object = 0;  // into the ObjectColumns read so far
  std::vector<ProducerDetailFile> files;
  // A corrupt document fails the answer only when it is the first in the answer's order: which of
  // the run's files, and why.
  std::vector<std::pair<std::size_t, std::string>> errors;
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

// The synced files of one object, looked up once for all its files instead of once for each
// file in the statement: most files of a large producer are on no disk, and each lookup is a
// search of the synced files' key.
class SyncedPaths {
 public:
  static Result<SyncedPaths> prepare(const CatalogConnection& connection) {
    // The path sits at the place and under the name the statement of the files gives it, so a
    // path of another type fails with the same words as when it was read along with its file.
    auto statement = connection.prepare(
        "SELECT file_name, NULL, NULL, NULL, NULL, path AS synced_path\n"
        "FROM synced_files WHERE object_id = ?1");
    if (!statement) return fail(statement.error());
    return SyncedPaths(std::move(*statement));
  }

  // The path of the object's file, none when it is not synced, or the error of reading its path.
  Result<std::optional<std::string>> take(const std::string& object_id, std::string_view file_name) {
    if (!looked_up_ || object_id != object_id_) {
      if (auto found = look_up(object_id); !found) return fail(found.error());
    }
    // Names are compared as the statement compared them: texts, byte by byte.
    const auto at =
        std::lower_bound(paths_.begin(), paths_.end(), file_name,
                         [](const Synced& synced, std::string_view name) { return synced.file_name < name; });
    if (at == paths_.end() || at->file_name != file_name) return std::optional<std::string>();
    if (!at->path) return fail(at->path.error());
    return std::move(at->path);
  }

 private:
  struct Synced {
    std::string file_name;
    Result<std::optional<std::string>> path;
  };

  explicit SyncedPaths(Statement statement) : statement_(std::move(statement)) {}

  Status look_up(const std::string& object_id) {
    paths_.clear();
    statement_.reset();
    if (auto bound = statement_.bind(1, std::string_view(object_id)); !bound) return bound;
    while (true) {
      auto has_row = statement_.step();
      if (!has_row) return fail(has_row.error());
      if (!*has_row) break;
      // A name of another type never equals the file's, which is a text.
      if (statement_.column_type(0) != SQLITE_TEXT) continue;
      Synced synced{std::string(statement_.column_text_view(0)), std::optional<std::string>()};
      if (auto read = read_column(statement_, 5, *synced.path); !read) synced.path = fail(read.error());
      paths_.push_back(std::move(synced));
    }
    std::sort(paths_.begin(), paths_.end(),
              [](const Synced& a, const Synced& b) { return a.file_name < b.file_name; });
    object_id_ = object_id;
    looked_up_ = true;
    return {};
  }

  Statement statement_;
  bool looked_up_ = false;
  std::string object_id_;
  std::vector<Synced> paths_;  // in name order
};

// Reads the row's file; a document that is no JSON gives the error text instead.
Result<std::optional<std::string>> read_file_columns(const Statement& row, std::string_view producer,
                                                     const std::shared_ptr<TextBlocks>& texts,
                                                     SyncedPaths& synced, ProducerDetailFile& file) {
  // The statement matched the producer's column against the producer's text byte for byte, so
  // only texts equal to it come back and the column need not be read.
  file.producer = producer;
  std::string_view payload;
  Status read = read_column(row, 0, file.object_id);
  if (read) read = read_column(row, 2, file.pack);
  if (read) read = read_column(row, 3, file.file_name);
  if (read) read = read_column(row, 4, payload);
  if (!read) return fail(read.error());
  auto path = synced.take(file.object_id, file.file_name);
  if (!path) return fail(path.error());
  file.local_path = std::move(*path);
  file.synced = file.local_path.has_value();
  return read_payload(payload, texts, file);
}

// The runs as the statement returned them, and the columns of their objects.
struct DetailRows {
  std::vector<DetailRun> runs;
  std::vector<ObjectColumns> objects;

  struct Place {
    std::size_t run;
    std::size_t file;
  };

  const ProducerDetailFile& file(Place at) const { return runs[at.run].files[at.file]; }

  // The answer's order of two rows: object name (case ignored), object id, file name (case
  // ignored). Below zero when `a` comes first.
  int object_order(Place a, Place b) const {
    if (const int by_name =
            compare_nocase(objects[runs[a.run].object].name, objects[runs[b.run].object].name);
        by_name != 0) {
      return by_name;
    }
    return file(a).object_id.compare(file(b).object_id);
  }
  bool before(Place a, Place b) const {
    if (const int by_object = object_order(a, b); by_object != 0) return by_object < 0;
    return compare_nocase(file(a).file_name, file(b).file_name) < 0;
  }

  // The runs in the answer's order, or none when two of them belong to one place in that order
  // (a rare catalog): then only sorting all rows together gives the answer.
  std::optional<std::vector<std::size_t>> run_order() const {
    std::vector<std::size_t> order(runs.size());
    for (std::size_t r = 0; r < order.size(); ++r) order[r] = r;
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
      return object_order({a, 0}, {b, 0}) < 0;
    });
    for (std::size_t r = 1; r < order.size(); ++r) {
      if (object_order({order[r - 1], 0}, {order[r], 0}) == 0) return std::nullopt;
    }
    return order;
  }

  // Every row in the answer's order, rows that compare equal in the order they came.
  std::vector<Place> row_order() const {
    std::vector<Place> order;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      for (std::size_t f = 0; f < runs[r].files.size(); ++f) order.push_back({r, f});
    }
    std::stable_sort(order.begin(), order.end(), [this](Place a, Place b) { return before(a, b); });
    return order;
  }
};

// Sorts stably. An object's few files or tags are put in order by moving each back past the
// ones it precedes: std::stable_sort would take a buffer from the allocator for every object.
template <class Iterator, class Less>
void sort_few(Iterator first, Iterator last, Less less) {
  if (last - first > 16) {
    std::stable_sort(first, last, less);
    return;
  }
  if (first == last) return;
  for (Iterator next = first + 1; next != last; ++next) {
    auto value = std::move(*next);
    Iterator to = next;
    for (; to != first && less(value, *(to - 1)); --to) *to = std::move(*(to - 1));
    *to = std::move(value);
  }
}

// Adds a file to the object, which takes its figures.
void add_file(ProducerDetailObject& object, ProducerDetailFile&& file) {
  // Saturates instead of wrapping: sizes come from stored documents, not from our own counts.
  if (__builtin_add_overflow(object.total_size, file.size.value_or(0), &object.total_size)) {
    object.total_size = std::numeric_limits<std::int64_t>::max();
  }
  object.file_count += 1;
  if (file.synced) object.synced_count += 1;
  object.files.push_back(std::move(file));
}

// Adds files, in order, to the object; a first list becomes the object's own without a copy.
void add_files(ProducerDetailObject& object, std::vector<ProducerDetailFile>&& files) {
  if (!object.files.empty()) {
    object.files.reserve(object.files.size() + files.size());
    for (ProducerDetailFile& file : files) add_file(object, std::move(file));
    return;
  }
  object.files = std::move(files);
  for (const ProducerDetailFile& file : object.files) {
    if (__builtin_add_overflow(object.total_size, file.size.value_or(0), &object.total_size)) {
      object.total_size = std::numeric_limits<std::int64_t>::max();
    }
    if (file.synced) object.synced_count += 1;
  }
  object.file_count = static_cast<std::int64_t>(object.files.size());
}

// An object as its first file in the answer's order describes it.
ProducerDetailObject object_of(const ObjectColumns& columns, const ProducerDetailFile& first) {
  ProducerDetailObject object;
  object.object_id = first.object_id;
  object.name = columns.name;
  object.pack = first.pack;
  object.thumbnail_url = columns.thumbnail_url;
  object.hidden = columns.hidden;
  return object;
}

// Each run becomes one object, its files put in order by file name.
Result<std::vector<ProducerDetailObject>> objects_of_runs(DetailRows& read,
                                                          const std::vector<std::size_t>& order) {
  std::vector<ProducerDetailObject> objects;
  objects.reserve(order.size());
  std::vector<std::size_t> files;
  for (const std::size_t r : order) {
    DetailRun& run = read.runs[r];
    files.resize(run.files.size());
    for (std::size_t f = 0; f < files.size(); ++f) files[f] = f;
    sort_few(files.begin(), files.end(), [&run](std::size_t a, std::size_t b) {
      return compare_nocase(run.files[a].file_name, run.files[b].file_name) < 0;
    });
    if (!run.errors.empty()) {
      for (const std::size_t f : files) {
        for (auto& [file, error] : run.errors) {
          if (file == f) return fail(std::move(error));
        }
      }
    }
    // Next to a run of another object with the same id (and another name), the files join it,
    // as an object starts only where the id changes.
    if (objects.empty() || objects.back().object_id != run.files.front().object_id) {
      objects.push_back(object_of(read.objects[run.object], run.files[files.front()]));
    }
    if (std::is_sorted(files.begin(), files.end())) {
      add_files(objects.back(), std::move(run.files));
    } else {
      std::vector<ProducerDetailFile> in_order;
      in_order.reserve(files.size());
      for (const std::size_t f : files) in_order.push_back(std::move(run.files[f]));
      add_files(objects.back(), std::move(in_order));
    }
  }
  return objects;
}

// The rare way: every row sorted on its own, an object starting wherever the object id changes.
Result<std::vector<ProducerDetailObject>> objects_of_rows(DetailRows& read) {
  std::vector<ProducerDetailObject> objects;
  for (const DetailRows::Place at : read.row_order()) {
    DetailRun& run = read.runs[at.run];
    for (auto& [file, error] : run.errors) {
      if (file == at.file) return fail(std::move(error));
    }
    ProducerDetailFile& file = run.files[at.file];
    if (objects.empty() || objects.back().object_id != file.object_id) {
      objects.push_back(object_of(read.objects[run.object], file));
    }
    add_file(objects.back(), std::move(file));
  }
  return objects;
}

Result<std::vector<ProducerDetailObject>> read_objects(
    const CatalogConnection& connection, std::string_view producer, bool show_hidden,
    const std::optional<std::vector<std::int64_t>>& candidates) {
  // The rows are put in order here rather than by the statement: sorting them there would carry
  // every file document through SQLite's sorter, which spills them to temporary files. The synced
  // path is looked up per object; its column stays so the object's columns keep their numbers.
  std::string sql =
      "SELECT d.object_id, d.producer, d.pack, d.file_name, d.payload,\n"
      "  NULL AS synced_path,\n"
      "  po.object_name, po.thumbnail_url, po.hidden, po.numeric_id\n"
      "FROM downloadables d\n"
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

  auto synced = SyncedPaths::prepare(connection);
  if (!synced) return fail(synced.error());

  DetailRows read;
  // The listings of every file, the bulk of the answer, in a few blocks the answer's documents share.
  const auto texts = std::make_shared<TextBlocks>();
  // The files of the run being read: its list is then allocated once, at its size, so reading
  // leaves no freed blocks behind among the documents.
  std::vector<ProducerDetailFile> pending;
  // Moves the run's files, all of `pending` but the last `keep`, into the run.
  const auto close_run = [&read, &pending](std::size_t keep) {
    if (read.runs.empty()) return;
    const auto end = pending.end() - static_cast<std::ptrdiff_t>(keep);
    read.runs.back().files.assign(std::make_move_iterator(pending.begin()), std::make_move_iterator(end));
    pending.erase(pending.begin(), end);
  };
  std::int64_t current_numeric_id = 0;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return fail(has_row.error());
    if (!*has_row) break;
    auto numeric_id = integer_column(*statement, 9);
    if (!numeric_id) return fail(numeric_id.error());
    const bool new_object = read.objects.empty() || *numeric_id != current_numeric_id;
    if (new_object) {
      auto object = read_object_columns(*statement);
      if (!object) return fail(object.error());
      read.objects.push_back(std::move(*object));
      current_numeric_id = *numeric_id;
    }
    // Read in place: the file is moved once, into its run.
    ProducerDetailFile& file = pending.emplace_back();
    auto error = read_file_columns(*statement, producer, texts, *synced, file);
    if (!error) return fail(error.error());
    if (new_object || pending.front().object_id != file.object_id) {
      close_run(1);
      read.runs.push_back({read.objects.size() - 1, {}, {}});
    }
    if (*error) read.runs.back().errors.emplace_back(pending.size() - 1, std::move(**error));
  }
  close_run(0);

  if (auto order = read.run_order()) return objects_of_runs(read, *order);
  return objects_of_rows(read);
}

// Gives each object the display names of its tags, in name order, case ignored.
Status attach_tags(const CatalogConnection& connection, std::vector<ProducerDetailObject>& objects) {
  std::vector<std::int64_t> ids;
  ids.reserve(objects.size());
  for (const auto& object : objects) ids.push_back(object.files.front().numeric_object_id);

  // The rows come in the order of the table's key, which needs no sorting by SQLite; each object's
  // few names are put in name order here.
  auto statement = connection.prepare(
      "SELECT numeric_id, display_name FROM object_tags\n"
      "WHERE numeric_id IN (SELECT value FROM json_each(?1))\n"
      "ORDER BY numeric_id, normalized_tag");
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
    sort_few(object.tags.begin(), object.tags.end(),
             [](const std::string& a, const std::string& b) { return compare_nocase(a, b) < 0; });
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
