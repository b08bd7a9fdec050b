/*
 * Builds an object's full-text row and vector as self-contained values, and writes them in
 * separate calls. Building touches no database, so a caller can keep the results and write them
 * later. Each write is a delete followed by an insert, and no transaction is opened here: the
 * caller's must cover both, or a failed insert would leave the old row gone.
 */
#include "catalog/index/deferred_rows.hpp"

#include <span>
#include <vector>

#include "catalog/embedding/embedding_vector.hpp"
#include "catalog/embedding/tags.hpp"

namespace qb::catalog {
namespace {

// Joined by single spaces, empty words included, as the full-text row stores them.
std::string join(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The words "a", "" and "b" give "a  b" with two spaces; an empty list gives an empty text.
    if (i > 0) text += ' ';
    text += words[i];
  }
  return text;
}

}  // namespace

SearchRow search_row(const ObjectIndexFields& fields, const SynonymMap& synonyms) {
  std::vector<std::string> normalized;
  normalized.reserve(fields.tags.size());
  for (const std::string& tag : fields.tags) normalized.push_back(normalize_tag(tag));
  // Synonyms are looked up from the name, pack and tags as given, while the stored tag text uses
  // the normalized tags.
  const std::string synonym_source = fields.name + ' ' + fields.pack + ' ' + join(fields.tags);
  // Filled by position, so the order must follow SearchRow's members; two swapped strings would
  // still compile.
  return {fields.numeric_id,
          fields.producer,
          fields.name,
          fields.pack,
          join(normalized),
          fields.description,
          join(expand_synonyms(synonyms, synonym_source))};
}

Status write_search_row(StatementCache& statements, const SearchRow& row) {
  // The full-text row is keyed by the numeric id, so replacing it is a row-id delete instead of
  // a scan of the whole index.
  auto remove = statements.get("DELETE FROM search_index WHERE rowid = ?1");
  if (!remove) return fail(std::move(remove.error()));
  // An object that is new to the index matches no row, and the delete then simply removes nothing.
  if (auto ok = (*remove)->bind(1, row.numeric_id); !ok) return ok;
  if (auto ok = (*remove)->run(); !ok) return ok;

  auto insert = statements.get(
      "INSERT INTO search_index (rowid, object_id, producer, object_name, pack, tags_text, description,\n"
      "  synonyms)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert) return fail(std::move(insert.error()));
  Statement& statement = **insert;
  // All eight binds run while the list is being built; the loop then returns the first failure in
  // parameter order, before the statement is run. The numeric id goes in twice, as the row id and
  // as text in object_id.
  for (auto ok : {statement.bind(1, row.numeric_id), statement.bind(2, std::to_string(row.numeric_id)),
                  statement.bind(3, row.producer), statement.bind(4, row.name), statement.bind(5, row.pack),
                  statement.bind(6, row.tags_text), statement.bind(7, row.description),
                  statement.bind(8, row.synonyms)}) {
    if (!ok) return ok;
  }
  return statement.run();
}

ObjectVector object_vector(std::int64_t numeric_id, const std::vector<float>& embedding) {
  return {numeric_id, embedding_to_bytes(embedding)};
}

Status write_object_vector(StatementCache& statements, const ObjectVector& vector) {
  // SQLite does not support upserts on virtual tables, so the old vector is deleted before the new
  // one is inserted.
  auto remove = statements.get("DELETE FROM object_embeddings WHERE numeric_id = ?1");
  if (!remove) return fail(std::move(remove.error()));
  if (auto ok = (*remove)->bind(1, vector.numeric_id); !ok) return ok;
  if (auto ok = (*remove)->run(); !ok) return ok;
  auto insert = statements.get("INSERT INTO object_embeddings (numeric_id, embedding) VALUES (?1, ?2)");
  if (!insert) return fail(std::move(insert.error()));
  if (auto ok = (*insert)->bind(1, vector.numeric_id); !ok) return ok;
  // The string holds raw float bytes, not text, so it is bound as a blob.
  if (auto ok = (*insert)->bind_blob(2, std::as_bytes(std::span(vector.bytes))); !ok) return ok;
  return (*insert)->run();
}

}  // namespace qb::catalog
