#include "catalog/queries/matching_file_figures.hpp"

#include <sqlite3.h>

#include <cstddef>
#include <vector>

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

// Appends `text` as a JSON string that SQLite's json_each reads back byte for byte; false for a
// control character, which it cannot.
bool append_json_text(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return true;
}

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

  // Looks up the groups by object id; call once, after the last file.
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

struct MatchingFiles {
  FileFiguresByProducer figures;
  MatchingFileNames names;
  // A JSON array of the files' object ids, each once in a row.
  std::string object_ids_json = "[";
};

// The matching objects: each producer's count of them, and their ids as a JSON array.
Result<std::optional<std::string>> read_matching_objects(const CatalogConnection& connection,
                                                         std::string_view ids_json, bool show_hidden,
                                                         FileFiguresByProducer& figures) {
  std::string sql =
      "SELECT po.numeric_id, po.producer FROM producer_objects po\n"
      "WHERE po.numeric_id IN (SELECT value FROM json_each(?1))\n"
      "AND (po.hidden = 0 OR ";
  sql += show_hidden ? "1" : "0";
  sql += ")";
  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind(1, ids_json); !bound) return fail(bound.error());
  std::string matching_ids = "[";
  ProducerFigures producers(figures);
  for (;;) {
    auto has_row = statement->step();
    if (!has_row) return fail(has_row.error());
    if (!*has_row) break;
    const auto producer = text_in_place(*statement, 1);
    if (!producer) return std::optional<std::string>();
    ++producers.of(*producer).matching_objects;
    if (matching_ids.size() > 1) matching_ids += ',';
    matching_ids += std::to_string(statement->column_int64(0));
  }
  matching_ids += ']';
  return std::optional<std::string>(std::move(matching_ids));
}

// The files of the matching objects `matching_ids_json` in the order of their numeric ids, from
// the index that holds every column read here.
Result<std::optional<MatchingFiles>> read_matching_files(const CatalogConnection& connection,
                                                         std::string_view matching_ids_json,
                                                         FileFiguresByProducer figures) {
  auto statement = connection.prepare(
      "SELECT d.producer, d.object_id, d.file_name, d.size_value\n"
      "FROM downloadables d\n"
      "WHERE d.numeric_object_id IN (SELECT value FROM json_each(?1))");
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind(1, matching_ids_json); !bound) return fail(bound.error());

  MatchingFiles files;
  files.figures = std::move(figures);
  std::string last_object_id;
  bool first_object = true;
  ProducerFigures producers(files.figures);
  for (;;) {
    auto has_row = statement->step();
    if (!has_row) return fail(has_row.error());
    if (!*has_row) break;
    const auto producer = text_in_place(*statement, 0);
    const auto object_id = text_in_place(*statement, 1);
    const auto file_name = text_in_place(*statement, 2);
    const int size_type = statement->column_type(3);
    if (!producer || !object_id || !file_name) return std::optional<MatchingFiles>();
    if (size_type != SQLITE_INTEGER && size_type != SQLITE_NULL) return std::optional<MatchingFiles>();

    ProducerFileFigures& producer_figures = producers.of(*producer);
    ++producer_figures.file_count;
    if (size_type == SQLITE_INTEGER &&
        __builtin_add_overflow(producer_figures.total_size, statement->column_int64(3),
                               &producer_figures.total_size)) {
      return std::optional<MatchingFiles>();
    }
    if (first_object || *object_id != last_object_id) {
      if (!first_object) files.object_ids_json += ',';
      if (!append_json_text(files.object_ids_json, *object_id)) return std::optional<MatchingFiles>();
      last_object_id.assign(*object_id);
      first_object = false;
      files.names.begin_object(*object_id);
    }
    files.names.add_file(*file_name);
  }
  files.object_ids_json += ']';
  files.names.index();
  return std::optional<MatchingFiles>(std::move(files));
}

}  // namespace

Result<std::optional<MatchingFigures>> read_matching_figures(const CatalogConnection& connection,
                                                             std::string_view ids_json, bool show_hidden) {
  FileFiguresByProducer figures;
  auto matching_ids = read_matching_objects(connection, ids_json, show_hidden, figures);
  if (!matching_ids) return fail(matching_ids.error());
  if (!*matching_ids) return std::optional<MatchingFigures>();
  auto files = read_matching_files(connection, **matching_ids, std::move(figures));
  if (!files) return fail(files.error());
  if (!*files) return std::optional<MatchingFigures>();
  MatchingFiles& matching = **files;

  // Only the synced files of the matching files' objects can be matching files; each is counted
  // once, under the producer its own row names.
  auto statement = connection.prepare(
      "SELECT sf.producer, sf.object_id, sf.file_name FROM synced_files sf\n"
      "WHERE sf.object_id IN (SELECT value FROM json_each(?1))");
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind(1, matching.object_ids_json); !bound) return fail(bound.error());
  for (;;) {
    auto has_row = statement->step();
    if (!has_row) return fail(has_row.error());
    if (!*has_row) break;
    const auto object_id = text_in_place(*statement, 1);
    const auto file_name = text_in_place(*statement, 2);
    if (!object_id || !file_name) continue;
    if (!matching.names.contains(*object_id, *file_name)) continue;
    // A producer stored as anything but text joins no producer's row.
    const auto producer = text_in_place(*statement, 0);
    if (!producer) continue;
    ++matching.figures[std::string(*producer)].synced_count;
  }

  MatchingFigures answer;
  answer.matching_objects_json = "{";
  for (const auto& [producer, figures_of] : matching.figures) {
    if (figures_of.matching_objects == 0) continue;
    if (answer.matching_objects_json.size() > 1) answer.matching_objects_json += ',';
    if (!append_json_text(answer.matching_objects_json, producer)) return std::optional<MatchingFigures>();
    answer.matching_objects_json += ':';
    answer.matching_objects_json += std::to_string(figures_of.matching_objects);
  }
  answer.matching_objects_json += '}';
  answer.by_producer = std::move(matching.figures);
  return std::optional<MatchingFigures>(std::move(answer));
}

}  // namespace qb::catalog
