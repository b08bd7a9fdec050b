#include "catalog/index/object_removal.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "catalog/index/object_index_fields.hpp"
#include "catalog/index/producer_summaries.hpp"
#include "catalog/store/statement_cache.hpp"
#include "catalog/store/transaction.hpp"
#include "core/log.hpp"

namespace qb::catalog {
namespace {

// Every object the catalog knows: those with a document and those written without one, which
// only their files name.
Result<std::vector<std::string>> collect_object_ids(StatementCache& statements) {
  auto select = statements.get("SELECT object_id FROM objects UNION SELECT object_id FROM downloadables");
  if (!select) return fail(std::move(select.error()));
  std::vector<std::string> ids;
  for (;;) {
    auto row = (*select)->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return ids;
    if ((*select)->column_type(0) == SQLITE_TEXT) ids.push_back(*(*select)->column_text(0));
  }
}

// The numeric id under which the writer filed the object's per-object rows: the id of its stored
// document, else the numeric id of its first file. Deriving it the same way guarantees that the
// removal deletes this object's rows and never another's.
Result<std::int64_t> stored_numeric_id(StatementCache& statements, const std::string& object_id) {
  auto document = statements.get("SELECT payload FROM objects WHERE object_id = ?1");
  if (!document) return fail(std::move(document.error()));
  if (auto ok = (*document)->bind(1, object_id); !ok) return fail(std::move(ok.error()));
  auto row = (*document)->step();
  if (!row) return fail(std::move(row.error()));
  if (*row) {
    if (auto detail = parse_json((*document)->column_text(0).value_or(""))) {
      if (auto id = detail_numeric_id(*detail)) return *id;
    }
  }
  auto first_file = statements.get(
      "SELECT numeric_object_id FROM downloadables WHERE object_id = ?1 ORDER BY ordinal LIMIT 1");
  if (!first_file) return fail(std::move(first_file.error()));
  if (auto ok = (*first_file)->bind(1, object_id); !ok) return fail(std::move(ok.error()));
  auto file = (*first_file)->step();
  if (!file) return fail(std::move(file.error()));
  return *file ? (*first_file)->column_int64(0) : 0;
}

Status run_with(StatementCache& statements, std::string_view sql, const std::string& object_id) {
  auto statement = statements.get(sql);
  if (!statement) return fail(std::move(statement.error()));
  if (auto ok = (*statement)->bind(1, object_id); !ok) return ok;
  return (*statement)->run();
}

Status run_with(StatementCache& statements, std::string_view sql, std::int64_t numeric_id) {
  auto statement = statements.get(sql);
  if (!statement) return fail(std::move(statement.error()));
  if (auto ok = (*statement)->bind(1, numeric_id); !ok) return ok;
  return (*statement)->run();
}

// Adds the producers of the object's files and of its per-object row to `producers`.
Status collect_producers(StatementCache& statements, const std::string& object_id, std::int64_t numeric_id,
                         std::set<std::string>& producers) {
  auto files = statements.get("SELECT DISTINCT producer FROM downloadables WHERE object_id = ?1");
  if (!files) return fail(std::move(files.error()));
  if (auto ok = (*files)->bind(1, object_id); !ok) return ok;
  for (;;) {
    auto row = (*files)->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    producers.insert((*files)->column_text(0).value_or(""));
  }
  if (numeric_id == 0) return {};
  auto object = statements.get("SELECT producer FROM producer_objects WHERE numeric_id = ?1");
  if (!object) return fail(std::move(object.error()));
  if (auto ok = (*object)->bind(1, numeric_id); !ok) return ok;
  auto row = (*object)->step();
  if (!row) return fail(std::move(row.error()));
  if (*row) producers.insert((*object)->column_text(0).value_or(""));
  return {};
}

Status remove_object(StatementCache& statements, const std::string& object_id,
                     std::set<std::string>& producers) {
  // A lookup that fails must not keep the object, nor undo the removal of every other one: the
  // object goes without its numeric-id rows, which the summary pass at the end of the refresh
  // accounts for.
  auto looked_up = stored_numeric_id(statements, object_id);
  if (!looked_up) {
    log::warn("qb::catalog",
              "removing object " + object_id + " without its per-object rows: " + looked_up.error());
  }
  const std::int64_t numeric_id = looked_up.value_or(0);
  if (auto ok = collect_producers(statements, object_id, numeric_id, producers); !ok) {
    log::warn("qb::catalog", "removing object " + object_id + " without its producers: " + ok.error());
  }
  for (std::string_view sql :
       {"DELETE FROM objects WHERE object_id = ?1", "DELETE FROM downloadables WHERE object_id = ?1",
        "DELETE FROM synced_files WHERE object_id = ?1"}) {
    if (auto ok = run_with(statements, sql, object_id); !ok) return ok;
  }
  // An object without a numeric id never had per-object rows.
  if (numeric_id == 0) return {};
  for (std::string_view sql :
       {"DELETE FROM producer_objects WHERE numeric_id = ?1", "DELETE FROM object_tags WHERE numeric_id = ?1",
        "DELETE FROM search_index WHERE rowid = ?1", "DELETE FROM object_embeddings WHERE numeric_id = ?1"}) {
    if (auto ok = run_with(statements, sql, numeric_id); !ok) return ok;
  }
  return {};
}

}  // namespace

Status delete_removed_objects(const CatalogConnection& connection, const std::set<std::string>& listed_ids) {
  StatementCache statements(connection);
  auto known = collect_object_ids(statements);
  if (!known) return fail(std::move(known.error()));
  std::vector<std::string> removed;
  for (std::string& id : *known) {
    if (!listed_ids.contains(id)) removed.push_back(std::move(id));
  }
  if (removed.empty()) return {};

  auto transaction = Transaction::begin(connection);
  if (!transaction) return fail(std::move(transaction.error()));
  std::set<std::string> producers;
  for (const std::string& id : removed) {
    if (auto ok = remove_object(statements, id, producers); !ok) return ok;
  }
  for (const std::string& producer : producers) {
    if (auto ok = drop_or_rebuild_producer_summary(statements, producer); !ok) return ok;
  }
  return transaction->commit();
}

}  // namespace qb::catalog
