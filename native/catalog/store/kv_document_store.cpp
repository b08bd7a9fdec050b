/*
 * Keeps whole JSON documents in one table, a row per key. Reading turns a failed statement, a
 * missing row and unparsable text alike into none, so a caller cannot tell them apart; writing
 * hands the error back.
 */
#include "catalog/store/kv_document_store.hpp"

#include "catalog/store/sql_clock.hpp"

namespace qb::catalog {

std::optional<Json> read_kv_document(const CatalogConnection& connection, std::string_view key) {
  auto select = connection.prepare("SELECT payload FROM kv_documents WHERE key = ?1");
  if (!select || !select->bind(1, key)) return std::nullopt;
  auto row = select->step();
  if (!row || !*row) return std::nullopt;
  auto payload = select->column_text(0);
  if (!payload) return std::nullopt;
  auto document = parse_json(*payload);
  if (!document) return std::nullopt;
  return std::move(*document);
}

Status write_kv_document(const CatalogConnection& connection, std::string_view key, const Json& document) {
  // The clock expression is a string literal spliced into the text, so only key and payload are
  // bound. On a conflict the existing row is updated in place, and its time moves with its
  // payload.
  auto upsert = connection.prepare(
      "INSERT INTO kv_documents (key, payload, updated_at)\n"
      "VALUES (?1, ?2, " QB_SQL_NOW
      ")\n"
      "ON CONFLICT(key) DO UPDATE SET\n"
      "payload = excluded.payload,\n"
      "updated_at = excluded.updated_at");
  if (!upsert) return fail(std::move(upsert.error()));
  if (auto ok = upsert->bind(1, key); !ok) return ok;
  if (auto ok = upsert->bind(2, to_compact(document)); !ok) return ok;
  return upsert->run();
}

}  // namespace qb::catalog
