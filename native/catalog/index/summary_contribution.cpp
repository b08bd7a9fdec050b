#include "catalog/index/summary_contribution.hpp"

#include <algorithm>
#include <vector>

#include "catalog/index/producer_summaries.hpp"
#include "catalog/store/json_string_array.hpp"

namespace qb::catalog {
namespace {

using ObjectRow = SummaryContribution::ObjectRow;
using Files = SummaryContribution::Files;

Status read_files(StatementCache& statements, std::string_view object_id, SummaryContribution& into) {
  auto select = statements.get(
      "SELECT producer, COUNT(*), COALESCE(SUM(size_value), 0),\n"
      "  MAX(json_extract(payload, '$.updatedAt'))\n"
      "FROM downloadables WHERE object_id = ?1 GROUP BY producer");
  if (!select) return fail(std::move(select.error()));
  if (auto ok = (*select)->bind(1, object_id); !ok) return ok;
  for (;;) {
    auto row = (*select)->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return {};
    Files files;
    files.count = (*select)->column_int64(1);
    files.size_sum = SqlValue::from_column((*select)->handle(), 2);
    files.max_updated_at = SqlValue::from_column((*select)->handle(), 3);
    into.files_by_producer.emplace((*select)->column_text(0).value_or(""), std::move(files));
  }
}

// The SQL values of an integer (or NULL) and a text (or NULL), as a statement reads them.
Status sql_values(StatementCache& statements, std::optional<std::int64_t> integer,
                  const std::optional<std::string>& text, SqlValue& integer_value, SqlValue& text_value) {
  auto select = statements.get("SELECT ?1, ?2");
  if (!select) return fail(std::move(select.error()));
  if (auto ok = (*select)->bind(1, integer); !ok) return ok;
  if (auto ok = (*select)->bind(2, text); !ok) return ok;
  auto row = (*select)->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail("a statement of constants gave no row");
  integer_value = SqlValue::from_column((*select)->handle(), 0);
  text_value = SqlValue::from_column((*select)->handle(), 1);
  return {};
}

// The files' share as `read_files` would read it, where the sums stay within 64 bits; false when
// they do not (SQLite's sum fails then, and only it should say how).
Result<bool> take_file_figures(StatementCache& statements, const std::vector<FileFigures>& files,
                               SummaryContribution& into) {
  struct Sums {
    std::int64_t count = 0;
    std::int64_t size = 0;
    std::optional<std::string> latest;
  };
  std::map<std::string, Sums, std::less<>> by_producer;
  for (const FileFigures& file : files) {
    Sums& sums = by_producer[file.producer];
    sums.count += 1;
    if (file.size && __builtin_add_overflow(sums.size, *file.size, &sums.size)) return false;
    if (file.updated_at && (!sums.latest || *sums.latest < *file.updated_at)) sums.latest = file.updated_at;
  }
  for (auto& [producer, sums] : by_producer) {
    Files figures;
    figures.count = sums.count;
    if (auto ok = sql_values(statements, sums.size, sums.latest, figures.size_sum, figures.max_updated_at);
        !ok)
      return fail(std::move(ok.error()));
    into.files_by_producer.emplace(producer, std::move(figures));
  }
  return true;
}

Status read_object_row(StatementCache& statements, std::int64_t numeric_id, SummaryContribution& into) {
  auto select = statements.get(
      "SELECT producer, thumbnail_url, library_added_at FROM producer_objects WHERE numeric_id = ?1");
  if (!select) return fail(std::move(select.error()));
  if (auto ok = (*select)->bind(1, numeric_id); !ok) return ok;
  auto row = (*select)->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return {};
  ObjectRow object;
  object.producer = (*select)->column_text(0).value_or("");
  object.thumbnail_url = (*select)->column_text(1);
  object.library_added_at = (*select)->column_text(2);

  auto tags = statements.get("SELECT DISTINCT display_name FROM object_tags WHERE numeric_id = ?1");
  if (!tags) return fail(std::move(tags.error()));
  if (auto ok = (*tags)->bind(1, numeric_id); !ok) return ok;
  for (;;) {
    auto tag = (*tags)->step();
    if (!tag) return fail(std::move(tag.error()));
    if (!*tag) break;
    object.tag_names.insert((*tags)->column_text(0).value_or(""));
  }
  into.object_row = std::move(object);
  return {};
}

Result<std::optional<SummaryRow>> read_summary_row(StatementCache& statements, std::string_view producer) {
  auto select = statements.get(
      "SELECT object_count, downloadable_count, thumbnails, latest_updated_at, tags, "
      "latest_library_added_at, total_size\n"
      "FROM producer_summaries WHERE producer = ?1");
  if (!select) return fail(std::move(select.error()));
  if (auto ok = (*select)->bind(1, producer); !ok) return fail(std::move(ok.error()));
  auto row = (*select)->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<SummaryRow>();
  SummaryRow summary;
  summary.object_count = (*select)->column_int64(0);
  summary.downloadable_count = (*select)->column_int64(1);
  summary.thumbnails = (*select)->column_text(2).value_or("[]");
  summary.latest_updated_at = SqlValue::from_column((*select)->handle(), 3);
  summary.tags = (*select)->column_text(4).value_or("[]");
  summary.latest_library_added_at = (*select)->column_text(5);
  summary.total_size = SqlValue::from_column((*select)->handle(), 6);
  return std::optional(std::move(summary));
}

// The JSON string token SQLite's own JSON functions write for `text`, so an edited list reads
// exactly like one the full rebuild wrote.
Result<std::string> sqlite_json_quote(StatementCache& statements, std::string_view text) {
  auto quote = statements.get("SELECT json_quote(?1)");
  if (!quote) return fail(std::move(quote.error()));
  if (auto ok = (*quote)->bind(1, text); !ok) return fail(std::move(ok.error()));
  auto row = (*quote)->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail("json_quote gave no row");
  return (*quote)->column_text(0).value_or("null");
}

Result<SqlValue> recomputed_latest_updated_at(StatementCache& statements, std::string_view producer) {
  auto select = statements.get(
      "SELECT MAX(json_extract(payload, '$.updatedAt')) FROM downloadables WHERE producer = ?1");
  if (!select) return fail(std::move(select.error()));
  if (auto ok = (*select)->bind(1, producer); !ok) return fail(std::move(ok.error()));
  auto row = (*select)->step();
  if (!row) return fail(std::move(row.error()));
  return *row ? SqlValue::from_column((*select)->handle(), 0) : SqlValue();
}

Result<std::optional<std::string>> recomputed_latest_library_added_at(StatementCache& statements,
                                                                      std::string_view producer) {
  auto select = statements.get("SELECT MAX(library_added_at) FROM producer_objects WHERE producer = ?1");
  if (!select) return fail(std::move(select.error()));
  if (auto ok = (*select)->bind(1, producer); !ok) return fail(std::move(ok.error()));
  auto row = (*select)->step();
  if (!row) return fail(std::move(row.error()));
  return *row ? (*select)->column_text(0) : std::nullopt;
}

const ObjectRow* row_of(const SummaryContribution& contribution, std::string_view producer) {
  const auto& row = contribution.object_row;
  return row && row->producer == producer ? &*row : nullptr;
}

const Files* files_of(const SummaryContribution& contribution, std::string_view producer) {
  const auto it = contribution.files_by_producer.find(producer);
  return it == contribution.files_by_producer.end() ? nullptr : &it->second;
}

// Whether a JSON string can be added to `list` by inserting it before the closing bracket.
bool appendable(const std::string& list) {
  return list.size() >= 2 && list.front() == '[' && list.back() == ']';
}

// `list` with the JSON string `token` added at its end; `list` is appendable.
void append_token(std::string& list, std::string_view token) {
  list.pop_back();
  if (list.size() > 1) list += ',';
  list += token;
  list += ']';
}

// The thumbnail list with the object's old URL taken out once and its new one added; none when the
// stored list cannot be edited in place.
Result<std::optional<std::string>> edited_thumbnails(StatementCache& statements, const std::string& stored,
                                                     const std::optional<std::string>& removed,
                                                     const std::optional<std::string>& added) {
  if (removed == added) return std::optional(stored);
  if (!removed) {
    // Only an addition (every object of a new library): append without taking the list apart,
    // which for a producer of thousands of objects would cost more than the rest of the write.
    auto quoted = sqlite_json_quote(statements, *added);
    if (!quoted) return fail(std::move(quoted.error()));
    if (!appendable(stored)) return std::optional<std::string>();
    std::string appended;
    appended.reserve(stored.size() + quoted->size() + 1);
    appended = stored;
    append_token(appended, *quoted);
    return std::optional(std::move(appended));
  }
  auto tokens = string_array_tokens(stored);
  if (!tokens) return std::optional<std::string>();
  auto removed_token = sqlite_json_quote(statements, *removed);
  if (!removed_token) return fail(std::move(removed_token.error()));
  const auto it = std::find(tokens->begin(), tokens->end(), *removed_token);
  if (it == tokens->end()) return std::optional<std::string>();
  tokens->erase(it);
  std::string added_token;
  if (added) {
    auto quoted = sqlite_json_quote(statements, *added);
    if (!quoted) return fail(std::move(quoted.error()));
    added_token = std::move(*quoted);
    tokens->push_back(added_token);
  }
  return std::optional(join_string_array_tokens(*tokens));
}

// The distinct tag names with the object's new names added; none when a name was dropped (another
// object of the producer may still carry it) or the stored list cannot be edited in place.
Result<std::optional<std::string>> edited_tag_names(StatementCache& statements, const std::string& stored,
                                                    const std::set<std::string>& before,
                                                    const std::set<std::string>& after) {
  if (before == after) return std::optional(stored);
  if (!std::includes(after.begin(), after.end(), before.begin(), before.end())) {
    return std::optional<std::string>();
  }
  auto tokens = string_array_tokens(stored);
  if (!tokens) return std::optional<std::string>();
  std::vector<std::string> added_tokens;
  for (const std::string& name : after) {
    if (before.contains(name)) continue;
    auto quoted = sqlite_json_quote(statements, name);
    if (!quoted) return fail(std::move(quoted.error()));
    if (std::find(tokens->begin(), tokens->end(), *quoted) == tokens->end()) {
      added_tokens.push_back(std::move(*quoted));
    }
  }
  for (const std::string& token : added_tokens) tokens->push_back(token);
  return std::optional(join_string_array_tokens(*tokens));
}

// The total size less the files taken away and plus those added, as the column keeps it: a real
// without a fraction is stored as an integer.
Result<SqlValue> changed_total_size(StatementCache& statements, const SqlValue& total,
                                    const SqlValue& removed, const SqlValue& added) {
  auto select = statements.get(
      "SELECT CASE WHEN typeof(v) = 'real' AND abs(v) < 9.2e18 AND v = CAST(v AS INTEGER)\n"
      "  THEN CAST(v AS INTEGER) ELSE v END\n"
      "FROM (SELECT ?1 - COALESCE(?2, 0) + COALESCE(?3, 0) AS v)");
  if (!select) return fail(std::move(select.error()));
  sqlite3_stmt* handle = (*select)->handle();
  for (int rc : {total.bind_to(handle, 1), removed.bind_to(handle, 2), added.bind_to(handle, 3)}) {
    if (rc != SQLITE_OK) return fail(sqlite_error_text(sqlite3_db_handle(handle)));
  }
  auto row = (*select)->step();
  if (!row) return fail(std::move(row.error()));
  return *row ? SqlValue::from_column(handle, 0) : SqlValue();
}

// The producer's row after the change, none when it was rebuilt or dropped in the catalog.
Result<std::optional<SummaryRow>> update_producer(StatementCache& statements, const PendingSummaries& pending,
                                                  std::string_view producer,
                                                  const SummaryContribution& before,
                                                  const SummaryContribution& after) {
  using Changed = std::optional<SummaryRow>;
  // A large producer's row carries long lists: the held one is read in place, not copied.
  const SummaryRow* held = pending.held(producer);
  std::optional<SummaryRow> read;
  if (held == nullptr) {
    auto stored = read_summary_row(statements, producer);
    if (!stored) return fail(std::move(stored.error()));
    read = std::move(*stored);
  }
  // A producer without a row yet (its first object) is small enough to summarise in full.
  if (held == nullptr && !read) {
    static const Files kNone;
    const Files* files = files_of(after, producer);
    if (files == nullptr) files = &kNone;
    if (auto ok = rebuild_producer_summary(statements, producer, files->count, files->max_updated_at); !ok)
      return fail(std::move(ok.error()));
    return Changed();
  }
  const SummaryRow& summary = held != nullptr ? *held : *read;

  const ObjectRow* row_before = row_of(before, producer);
  const ObjectRow* row_after = row_of(after, producer);
  const std::int64_t object_count = summary.object_count - (row_before ? 1 : 0) + (row_after ? 1 : 0);
  if (object_count <= 0) {
    if (auto ok = drop_or_rebuild_producer_summary(statements, producer); !ok)
      return fail(std::move(ok.error()));
    return Changed();
  }

  static const Files kNoFiles;
  const Files* files_before = files_of(before, producer);
  const Files* files_after = files_of(after, producer);
  if (files_before == nullptr) files_before = &kNoFiles;
  if (files_after == nullptr) files_after = &kNoFiles;
  const std::int64_t downloadable_count =
      summary.downloadable_count - files_before->count + files_after->count;

  // A maximum can only be kept when the value taken away was not the maximum, or the new value
  // is at least as great; otherwise it is looked up again.
  // The column stores what MAX found as text, so a number found there can no longer be told from
  // a text; the few summaries that meet a number at all are looked up again in full.
  const auto text_or_null = [](const SqlValue& value) {
    return value.type() == SQLITE_NULL || value.type() == SQLITE_TEXT;
  };
  const bool comparable =
      text_or_null(files_before->max_updated_at) && text_or_null(files_after->max_updated_at) &&
      text_or_null(summary.latest_updated_at) && !summary.latest_updated_at.is_numeric_text();
  SqlValue latest_updated_at;
  if (!comparable || (!files_before->max_updated_at.is_null() &&
                      compare(files_before->max_updated_at, summary.latest_updated_at) >= 0 &&
                      compare(files_after->max_updated_at, files_before->max_updated_at) < 0)) {
    auto recomputed = recomputed_latest_updated_at(statements, producer);
    if (!recomputed) return fail(std::move(recomputed.error()));
    latest_updated_at = std::move(*recomputed);
  } else {
    latest_updated_at = max_of(summary.latest_updated_at, files_after->max_updated_at);
  }

  const std::optional<std::string> added_before = row_before ? row_before->library_added_at : std::nullopt;
  const std::optional<std::string> added_after = row_after ? row_after->library_added_at : std::nullopt;
  std::optional<std::string> latest_library_added_at;
  if (added_before && added_before >= summary.latest_library_added_at && added_after < added_before) {
    auto recomputed = recomputed_latest_library_added_at(statements, producer);
    if (!recomputed) return fail(std::move(recomputed.error()));
    latest_library_added_at = std::move(*recomputed);
  } else {
    latest_library_added_at = std::max(summary.latest_library_added_at, added_after);
  }

  const std::optional<std::string> no_url;
  const std::optional<std::string>& url_before = row_before ? row_before->thumbnail_url : no_url;
  const std::optional<std::string>& url_after = row_after ? row_after->thumbnail_url : no_url;
  std::optional<std::string> appended_thumbnail;
  std::optional<std::optional<std::string>> thumbnails;
  if (held != nullptr && !url_before && url_after && appendable(held->thumbnails)) {
    // Every new object of a producer in a group: its URL is added where the held list lies.
    auto quoted = sqlite_json_quote(statements, *url_after);
    if (!quoted) return fail(std::move(quoted.error()));
    appended_thumbnail = std::move(*quoted);
    thumbnails.emplace(std::string());
  } else {
    auto edited = edited_thumbnails(statements, summary.thumbnails, url_before, url_after);
    if (!edited) return fail(std::move(edited.error()));
    thumbnails.emplace(std::move(*edited));
  }
  if (!*thumbnails) {
    auto recomputed = producer_thumbnails_json(statements, producer);
    if (!recomputed) return fail(std::move(recomputed.error()));
    *thumbnails = std::move(*recomputed);
  }

  const std::set<std::string> no_tags;
  auto tags = edited_tag_names(statements, summary.tags, row_before ? row_before->tag_names : no_tags,
                               row_after ? row_after->tag_names : no_tags);
  if (!tags) return fail(std::move(tags.error()));
  if (!*tags) {
    auto recomputed = producer_tag_names_json(statements, producer);
    if (!recomputed) return fail(std::move(recomputed.error()));
    *tags = std::move(*recomputed);
  }

  auto total_size =
      changed_total_size(statements, summary.total_size, files_before->size_sum, files_after->size_sum);
  if (!total_size) return fail(std::move(total_size.error()));

  SummaryRow changed;
  changed.object_count = object_count;
  changed.downloadable_count = downloadable_count;
  changed.thumbnails = std::move(**thumbnails);
  changed.appended_thumbnail = std::move(appended_thumbnail);
  changed.total_size = std::move(*total_size);
  changed.latest_updated_at = std::move(latest_updated_at);
  changed.tags = std::move(**tags);
  changed.latest_library_added_at = std::move(latest_library_added_at);
  return Changed(std::move(changed));
}

}  // namespace

Result<SummaryContribution> read_summary_contribution(StatementCache& statements, std::string_view object_id,
                                                      std::int64_t numeric_id,
                                                      const std::optional<std::vector<FileFigures>>& files) {
  SummaryContribution contribution;
  bool taken = false;
  if (files) {
    auto took = take_file_figures(statements, *files, contribution);
    if (!took) return fail(std::move(took.error()));
    taken = *took;
    if (!taken) contribution.files_by_producer.clear();
  }
  if (!taken) {
    if (auto ok = read_files(statements, object_id, contribution); !ok) return fail(std::move(ok.error()));
  }
  if (numeric_id != 0) {
    if (auto ok = read_object_row(statements, numeric_id, contribution); !ok) {
      return fail(std::move(ok.error()));
    }
  }
  return contribution;
}

Result<SummaryChange> summary_change(StatementCache& statements, const PendingSummaries& pending,
                                     const SummaryContribution& before, const SummaryContribution& after) {
  std::set<std::string, std::less<>> producers;
  for (const auto* contribution : {&before, &after}) {
    for (const auto& [producer, files] : contribution->files_by_producer) producers.insert(producer);
    if (contribution->object_row) producers.insert(contribution->object_row->producer);
  }
  SummaryChange change;
  for (const std::string& producer : producers) {
    if (producer.empty()) continue;
    auto changed = update_producer(statements, pending, producer, before, after);
    if (!changed) return fail(std::move(changed.error()));
    change.emplace(producer, std::move(*changed));
  }
  return change;
}

const SummaryRow* PendingSummaries::held(std::string_view producer) const {
  const auto held = rows_.find(producer);
  return held == rows_.end() ? nullptr : &held->second;
}

void PendingSummaries::take(SummaryChange change) {
  // Not a structured binding: clang-tidy does not see the row moved out through one and would
  // have the change taken by reference, copying every row.
  for (auto& entry : change) {
    const std::string& producer = entry.first;
    if (std::optional<SummaryRow>& row = entry.second) {
      if (row->appended_thumbnail) {
        // Computed from the held row, which is still there: its list grows where it lies.
        const auto held = rows_.find(producer);
        row->thumbnails = std::move(held->second.thumbnails);
        append_token(row->thumbnails, *row->appended_thumbnail);
        row->appended_thumbnail.reset();
      }
      rows_.insert_or_assign(producer, std::move(*row));
    } else {
      // Rebuilt or dropped in the catalog: what it holds now is the row.
      if (const auto held = rows_.find(producer); held != rows_.end()) rows_.erase(held);
    }
  }
}

Status PendingSummaries::flush(StatementCache& statements) {
  if (rows_.empty()) return {};
  auto update = statements.get(
      "UPDATE producer_summaries SET object_count = ?2, downloadable_count = ?3, thumbnails = ?4,\n"
      "  total_size = ?5,\n"
      "  max_ordinal = COALESCE((SELECT MAX(ordinal) FROM downloadables WHERE producer = ?1), 0),\n"
      "  latest_updated_at = ?6, tags = ?7, latest_library_added_at = ?8\n"
      "WHERE producer = ?1");
  if (!update) return fail(std::move(update.error()));
  Statement& statement = **update;
  for (const auto& [producer, row] : rows_) {
    statement.reset();
    for (auto ok :
         {statement.bind(1, std::string_view(producer)), statement.bind(2, row.object_count),
          statement.bind(3, row.downloadable_count), statement.bind(4, std::string_view(row.thumbnails)),
          statement.bind(7, std::string_view(row.tags)), statement.bind(8, row.latest_library_added_at)}) {
      if (!ok) return ok;
    }
    sqlite3_stmt* handle = statement.handle();
    for (int rc : {row.total_size.bind_to(handle, 5), row.latest_updated_at.bind_to(handle, 6)}) {
      if (rc != SQLITE_OK) return fail(sqlite_error_text(sqlite3_db_handle(handle)));
    }
    if (auto ok = statement.run(); !ok) return ok;
  }
  rows_.clear();
  return {};
}

}  // namespace qb::catalog
