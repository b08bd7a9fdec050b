#include "catalog/queries/matching_file_figures.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <vector>

#include "catalog/store/id_list_json.hpp"
#include "catalog/store/json_each_text.hpp"
#include "catalog/store/object_file_figures.hpp"

namespace qb::catalog {
namespace {

// The column's text in place, or none when it holds anything but text.
std::optional<std::string_view> text_in_place(const Statement& row, int column) {
  if (row.column_type(column) != SQLITE_TEXT) return std::nullopt;
  return row.column_text_view(column);
}

// The figures of a producer, looked up once for a run of consecutive rows of that producer (rows
// mostly come grouped by it).
class ProducerFigures {
 public:
  explicit ProducerFigures(FileFiguresByProducer& figures) : figures_(figures) {}

  ProducerFileFigures& of(std::string_view producer) {
    if (last_ == nullptr || producer != last_producer_) {
      last_producer_.assign(producer);
      last_ = &figures_[last_producer_];
    }
    return *last_;
  }

 private:
  FileFiguresByProducer& figures_;
  std::string last_producer_;
  ProducerFileFigures* last_ = nullptr;
};

// The object ids and file names of the matching files, kept in one text so that a hundred
// thousand files cost no allocation each.
class MatchingFileNames {
 public:
  // Starts the files of the next object row group (consecutive files with one object id).
  void begin_object(std::string_view object_id) {
    groups_.push_back(Group{append(object_id), names_.size(), 0});
  }
  void add_file(std::string_view file_name) {
    names_.push_back(append(file_name));
    ++groups_.back().file_count;
  }

  // Looks up the groups by object id; call once, after the last file, and move the names no more.
  void index() {
    by_object_.reserve(groups_.size());
    for (std::size_t i = groups_.size(); i-- > 0;) {
      auto [found, inserted] = by_object_.try_emplace(view(groups_[i].object_id), i);
      if (!inserted) {
        groups_[i].next_same_object = found->second;
        found->second = i;
      }
    }
  }

  // A JSON array of the object ids, each once, in the order of the rows; none when one holds a
  // control character, which SQLite's json_each cannot read back. Call after `index`.
  std::optional<std::string> object_ids_json() const {
    std::string json = "[";
    for (std::size_t i = 0; i < groups_.size(); ++i) {
      const std::string_view object_id = view(groups_[i].object_id);
      if (by_object_.find(object_id)->second != i) continue;
      if (json.size() > 1) json += ',';
      if (!append_json_text(json, object_id)) return std::nullopt;
    }
    json += ']';
    return json;
  }

  // Whether a matching file has this object id and file name.
  bool contains(std::string_view object_id, std::string_view file_name) const {
    const auto found = by_object_.find(object_id);
    for (std::size_t i = found == by_object_.end() ? kNone : found->second; i != kNone;
         i = groups_[i].next_same_object) {
      const Group& group = groups_[i];
      for (std::size_t file = group.first_file; file < group.first_file + group.file_count; ++file) {
        if (view(names_[file]) == file_name) return true;
      }
    }
    return false;
  }

 private:
  struct Span {
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Group {
    Span object_id;
    std::size_t first_file = 0;
    std::size_t file_count = 0;
    std::size_t next_same_object = kNone;
  };

  Span append(std::string_view part) {
    const Span span{text_.size(), part.size()};
    text_ += part;
    return span;
  }
  std::string_view view(Span span) const { return std::string_view(text_).substr(span.offset, span.size); }

  std::string text_;
  std::vector<Span> names_;
  std::vector<Group> groups_;
  std::unordered_map<std::string_view, std::size_t> by_object_;
};

// The numeric ids of `ids_json` in ascending order, each once, when it is an array of integers
// as the id lists are written; none for any other text, which SQLite's reading of it decides.
std::optional<std::vector<std::int64_t>> sorted_ids(std::string_view ids_json) {
  if (ids_json.size() < 2 || ids_json.front() != '[' || ids_json.back() != ']') return std::nullopt;
  std::vector<std::int64_t> ids;
  const char* p = ids_json.data() + 1;
  const char* const end = ids_json.data() + ids_json.size() - 1;
  while (p != end) {
    if (!ids.empty() && (*p != ',' || ++p == end)) return std::nullopt;
    // JSON has no leading zeros, and a plus sign or digits past 64 bits read as another value.
    const char* const digits = *p == '-' ? p + 1 : p;
    if (digits != end && *digits == '0' && digits + 1 != end && *(digits + 1) >= '0' &&
        *(digits + 1) <= '9') {
      return std::nullopt;
    }
    std::int64_t id = 0;
    const auto [next, error] = std::from_chars(p, end, id);
    if (error != std::errc() || next == p) return std::nullopt;
    if (next != end && *next != ',') return std::nullopt;
    ids.push_back(id);
    p = next;
  }
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

struct MatchingFiles {
  FileFiguresByProducer figures;
  MatchingFileNames names;
};

// Steps `statement` to its end, handing each row to `read_row`, which answers false for a value
// only SQLite should handle (the whole read then answers false).
template <class ReadRow>
Result<bool> for_each_row(Statement& statement, ReadRow&& read_row) {
  for (;;) {
    auto has_row = statement.step();
    if (!has_row) return fail(has_row.error());
    if (!*has_row) return true;
    if (!read_row(statement)) return false;
  }
}

// The objects among `ids` (ascending, each once) that the list shows, each with its rows of the
// table `joined` (alias `joined_as`, one row with NULLs when it has none): columns 0 and 1 are the
// object's numeric id and producer, then `columns`. The statement walks the ids as they come and
// looks each up: bound as they are given, SQLite would first put them in order into a temporary
// index of their own.
Result<Statement> matching_object_rows(const CatalogConnection& connection, std::string_view columns,
                                       std::string_view joined, std::string_view joined_as,
                                       const std::vector<std::int64_t>& ids, bool show_hidden) {
  std::string sql = "SELECT po.numeric_id, po.producer, ";
  sql += columns;
  sql +=
      "\nFROM json_each(?1) j\n"
      "CROSS JOIN producer_objects po ON po.numeric_id = j.value\n"
      "LEFT JOIN ";
  sql += std::string(joined) + " " + std::string(joined_as) + " ON " + std::string(joined_as) +
         ".numeric_object_id = po.numeric_id\n"
         "WHERE po.hidden = 0 OR ";
  sql += show_hidden ? "1" : "0";
  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind(1, id_list_json(ids)); !bound) return fail(bound.error());
  return std::move(*statement);
}

// Counts each object of `matching_object_rows` once, at its first row, under its producer.
class MatchingObjectCount {
 public:
  explicit MatchingObjectCount(ProducerFigures& producers) : producers_(producers) {}

  // False when the row's object has a producer that is not text.
  bool count(const Statement& row) {
    const std::int64_t numeric_id = row.column_int64(0);
    if (counted_any_ && numeric_id == last_numeric_id_) return true;
    counted_any_ = true;
    last_numeric_id_ = numeric_id;
    const auto object_producer = text_in_place(row, 1);
    if (!object_producer) return false;
    ++producers_.of(*object_producer).matching_objects;
    return true;
  }

 private:
  ProducerFigures& producers_;
  bool counted_any_ = false;
  std::int64_t last_numeric_id_ = 0;
};

// The matching objects among `ids` (ascending, each once) with each producer's count of them, and
// their files in that order from the index that holds every column read here.
Result<std::optional<MatchingFiles>> read_matching_files(const CatalogConnection& connection,
                                                         const std::vector<std::int64_t>& ids,
                                                         bool show_hidden) {
  auto statement =
      matching_object_rows(connection, "d.ordinal, d.producer, d.object_id, d.file_name, d.size_value",
                           "downloadables", "d", ids, show_hidden);
  if (!statement) return fail(statement.error());

  MatchingFiles files;
  std::string last_object_id;
  bool first_object = true;
  ProducerFigures producers(files.figures);
  MatchingObjectCount objects(producers);
  auto read = for_each_row(*statement, [&](const Statement& row) {
    if (!objects.count(row)) return false;
    if (row.column_type(2) == SQLITE_NULL) return true;  // an object without files

    const auto producer = text_in_place(row, 3);
    const auto object_id = text_in_place(row, 4);
    const auto file_name = text_in_place(row, 5);
    const int size_type = row.column_type(6);
    if (!producer || !object_id || !file_name) return false;
    if (size_type != SQLITE_INTEGER && size_type != SQLITE_NULL) return false;

    ProducerFileFigures& producer_figures = producers.of(*producer);
    ++producer_figures.file_count;
    if (size_type == SQLITE_INTEGER &&
        __builtin_add_overflow(producer_figures.total_size, row.column_int64(6),
                               &producer_figures.total_size)) {
      return false;
    }
    if (first_object || *object_id != last_object_id) {
      last_object_id.assign(*object_id);
      first_object = false;
      files.names.begin_object(*object_id);
    }
    files.names.add_file(*file_name);
    return true;
  });
  if (!read) return fail(read.error());
  if (!*read) return std::optional<MatchingFiles>();
  return std::optional<MatchingFiles>(std::move(files));
}

// The figures of the matching objects among `ids` (ascending, each once) added up from the
// figures kept per object: a row or so per object instead of each of its files and synced files.
// None when the catalog keeps none, when two file rows share an object id and file name, or when
// a matching object's figures hold a file they cannot speak for: its files must be read then.
Result<std::optional<FileFiguresByProducer>> add_up_kept_figures(const CatalogConnection& connection,
                                                                 const std::vector<std::int64_t>& ids,
                                                                 bool show_hidden) {
  auto kept = has_object_file_figures(connection);
  if (!kept) return fail(kept.error());
  if (!*kept) return std::optional<FileFiguresByProducer>();
  auto sharing = connection.prepare("SELECT shared_rows FROM file_key_sharing WHERE singleton = 1");
  if (!sharing) return fail(sharing.error());
  auto shared = sharing->step();
  if (!shared) return fail(shared.error());
  if (!*shared || sharing->column_type(0) != SQLITE_INTEGER || sharing->column_int64(0) != 0)
    return std::optional<FileFiguresByProducer>();

  auto statement =
      matching_object_rows(connection, "f.producer, f.file_count, f.size_sum, f.odd_files, f.synced_count",
                           "object_file_figures", "f", ids, show_hidden);
  if (!statement) return fail(statement.error());

  FileFiguresByProducer figures;
  ProducerFigures producers(figures);
  MatchingObjectCount objects(producers);
  auto read = for_each_row(*statement, [&](const Statement& row) {
    if (!objects.count(row)) return false;
    if (row.column_type(2) == SQLITE_NULL) return true;  // an object without files
    for (const int column : {3, 5, 6}) {
      if (row.column_type(column) != SQLITE_INTEGER) return false;
    }
    // A sum beyond 64 bits is kept as a real.
    if (row.column_type(4) != SQLITE_INTEGER || row.column_int64(5) != 0) return false;
    const std::int64_t file_count = row.column_int64(3);
    const auto producer = text_in_place(row, 2);
    // Synced files filed under a producer that is not text join no producer's row; such a file
    // row counts as one the figures cannot speak for.
    if (!producer) return file_count == 0;
    ProducerFileFigures& producer_figures = producers.of(*producer);
    producer_figures.file_count += file_count;
    producer_figures.synced_count += row.column_int64(6);
    return !__builtin_add_overflow(producer_figures.total_size, row.column_int64(4),
                                   &producer_figures.total_size);
  });
  if (!read) return fail(read.error());
  if (!*read) return std::optional<FileFiguresByProducer>();
  return std::optional<FileFiguresByProducer>(std::move(figures));
}

// The figures of the matching objects among `ids` read from their files and synced files.
Result<std::optional<FileFiguresByProducer>> read_file_figures(const CatalogConnection& connection,
                                                               const std::vector<std::int64_t>& ids,
                                                               bool show_hidden) {
  auto files = read_matching_files(connection, ids, show_hidden);
  if (!files) return fail(files.error());
  if (!*files) return std::optional<FileFiguresByProducer>();
  MatchingFiles& matching = **files;
  // Indexed where it stays: the index keeps views into the names' text, which a move of a short
  // text (held inside the string itself) would leave behind.
  matching.names.index();

  // Only the synced files of the matching files' objects can be matching files; each is counted
  // once, under the producer its own row names.
  auto statement = connection.prepare(
      "SELECT sf.producer, sf.object_id, sf.file_name\n"
      "FROM json_each(?1) j\n"
      "CROSS JOIN synced_files sf ON sf.object_id = j.value");
  if (!statement) return fail(statement.error());
  const auto object_ids = matching.names.object_ids_json();
  if (!object_ids) return std::optional<FileFiguresByProducer>();
  if (auto bound = statement->bind(1, *object_ids); !bound) return fail(bound.error());
  auto synced_read = for_each_row(*statement, [&](const Statement& row) {
    const auto object_id = text_in_place(row, 1);
    const auto file_name = text_in_place(row, 2);
    if (!object_id || !file_name || !matching.names.contains(*object_id, *file_name)) return true;
    // A producer stored as anything but text joins no producer's row.
    const auto producer = text_in_place(row, 0);
    if (producer) ++matching.figures[std::string(*producer)].synced_count;
    return true;
  });
  if (!synced_read) return fail(synced_read.error());
  return std::optional<FileFiguresByProducer>(std::move(matching.figures));
}

}  // namespace

Result<std::optional<MatchingFigures>> read_matching_figures(const CatalogConnection& connection,
                                                             std::string_view ids_json, bool show_hidden) {
  const auto ids = sorted_ids(ids_json);
  if (!ids) return std::optional<MatchingFigures>();
  auto kept = add_up_kept_figures(connection, *ids, show_hidden);
  if (!kept) return fail(kept.error());
  std::optional<FileFiguresByProducer> figures = std::move(*kept);
  if (!figures) {
    auto read = read_file_figures(connection, *ids, show_hidden);
    if (!read) return fail(read.error());
    figures = std::move(*read);
  }
  if (!figures) return std::optional<MatchingFigures>();

  // In the order of their names, as the statement that counts them from the ids lists them.
  std::vector<const FileFiguresByProducer::value_type*> listed;
  for (const auto& entry : *figures) {
    if (entry.second.matching_objects != 0) listed.push_back(&entry);
  }
  std::ranges::sort(listed, {}, [](const auto* entry) { return std::string_view(entry->first); });
  MatchingFigures answer;
  answer.matching_objects_json = "{";
  for (const auto* entry : listed) {
    if (answer.matching_objects_json.size() > 1) answer.matching_objects_json += ',';
    if (!append_json_text(answer.matching_objects_json, entry->first))
      return std::optional<MatchingFigures>();
    answer.matching_objects_json += ':';
    answer.matching_objects_json += std::to_string(entry->second.matching_objects);
  }
  answer.matching_objects_json += '}';
  answer.by_producer = std::move(*figures);
  return std::optional<MatchingFigures>(std::move(answer));
}

}  // namespace qb::catalog
