/*
 * Supplies the SQL that creates the catalog's tables, indexes and two virtual tables, as an
 * ordered list for a caller to run on a connection. Every statement says IF NOT EXISTS, so running
 * the list again leaves existing tables and their rows alone; for the same reason, a column edited
 * here does not reach a table that already exists. The fts5 and vec0 modules must be available on
 * the connection before their statements run. Object rows, tags and embeddings share numeric_id,
 * but no foreign keys are declared, so the code that deletes an object must clear each table
 * itself.
 */
#include "catalog/store/catalog_schema.hpp"

#include "catalog/store/sql_clock.hpp"

namespace qb::catalog {
namespace {

// Each table comes before its indexes. Adjacent literals are joined, so a missing comma would
// merge two statements into one entry; QB_SQL_NOW is pasted in the same way and must expand to a
// string literal. These defaults apply on insert only, so an UPDATE has to set updated_at itself.
// The singleton check limits a table to one row. SQLite uses the partial hidden indexes only when
// a query's WHERE implies hidden <> 0. In search_index, object_id is stored but not searchable,
// yet it still takes a position in bm25's weight list. Stored embeddings must have exactly 384
// floats.
constexpr std::string_view kStatements[] = {
    "CREATE TABLE IF NOT EXISTS schema_version (\n"
    "  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),\n"
    "  version INTEGER NOT NULL,\n"
    "  updated_at TEXT NOT NULL DEFAULT (" QB_SQL_NOW
    ")\n"
    ")",
    "CREATE TABLE IF NOT EXISTS library_meta (\n"
    "  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),\n"
    "  version INTEGER NOT NULL,\n"
    "  generated_at TEXT NOT NULL,\n"
    "  total_objects INTEGER NOT NULL,\n"
    "  updated_at TEXT NOT NULL DEFAULT (" QB_SQL_NOW
    ")\n"
    ")",
    R"(CREATE TABLE IF NOT EXISTS objects (
  object_id TEXT PRIMARY KEY,
  payload TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS downloadables (
  ordinal INTEGER PRIMARY KEY,
  object_id TEXT NOT NULL,
  producer TEXT NOT NULL,
  pack TEXT NOT NULL,
  file_name TEXT NOT NULL,
  numeric_object_id INTEGER NOT NULL,
  payload TEXT NOT NULL
))",
    "CREATE INDEX IF NOT EXISTS idx_downloadables_object_id ON downloadables (object_id)",
    "CREATE INDEX IF NOT EXISTS idx_downloadables_producer ON downloadables (producer)",
    "CREATE INDEX IF NOT EXISTS idx_downloadables_numeric_object_id ON downloadables (numeric_object_id)",
    // Tells from the index alone whether a synced file is a file of the library.
    "CREATE INDEX IF NOT EXISTS idx_downloadables_object_file ON downloadables (object_id, file_name)",
    "CREATE TABLE IF NOT EXISTS kv_documents (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  payload TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL DEFAULT (" QB_SQL_NOW
    ")\n"
    ")",
    "CREATE TABLE IF NOT EXISTS synced_files (\n"
    "  object_id TEXT NOT NULL,\n"
    "  producer TEXT NOT NULL,\n"
    "  file_name TEXT NOT NULL,\n"
    "  path TEXT NOT NULL,\n"
    "  size INTEGER,\n"
    "  synced_at TEXT NOT NULL DEFAULT (" QB_SQL_NOW
    "),\n"
    "  PRIMARY KEY (object_id, file_name)\n"
    ")",
    "CREATE INDEX IF NOT EXISTS idx_synced_files_producer ON synced_files (producer)",
    // A filtered producer list reads the synced files of its objects with their producers from
    // this index alone, without a lookup of each file's row.
    R"(CREATE INDEX IF NOT EXISTS idx_synced_files_object_file_producer
ON synced_files (object_id, file_name, producer))",
    "CREATE TABLE IF NOT EXISTS runs (\n"
    "  run_id TEXT PRIMARY KEY,\n"
    "  kind TEXT NOT NULL,\n"
    "  status TEXT NOT NULL,\n"
    "  created_at TEXT NOT NULL DEFAULT (" QB_SQL_NOW
    "),\n"
    "  updated_at TEXT NOT NULL DEFAULT (" QB_SQL_NOW
    ")\n"
    ")",
    R"(CREATE TABLE IF NOT EXISTS producer_summaries (
  producer TEXT PRIMARY KEY,
  object_count INTEGER NOT NULL DEFAULT 0,
  downloadable_count INTEGER NOT NULL DEFAULT 0,
  thumbnails TEXT NOT NULL DEFAULT '[]',
  total_size INTEGER NOT NULL DEFAULT 0,
  max_ordinal INTEGER NOT NULL DEFAULT 0,
  latest_updated_at TEXT,
  tags TEXT NOT NULL DEFAULT '[]',
  hidden INTEGER NOT NULL DEFAULT 0,
  latest_library_added_at TEXT
))",
    R"(CREATE TABLE IF NOT EXISTS producer_objects (
  numeric_id INTEGER PRIMARY KEY,
  producer TEXT NOT NULL,
  object_name TEXT NOT NULL DEFAULT '',
  pack TEXT NOT NULL DEFAULT '',
  thumbnail_url TEXT,
  description TEXT NOT NULL DEFAULT '',
  hidden INTEGER NOT NULL DEFAULT 0,
  library_added_at TEXT,
  created_at TEXT,
  updated_at TEXT,
  published_at TEXT,
  source TEXT
))",
    "CREATE INDEX IF NOT EXISTS idx_producer_objects_producer ON producer_objects (producer)",
    // Few objects are hidden: the unfiltered list and the tag counts find them without a scan.
    "CREATE INDEX IF NOT EXISTS idx_producer_objects_hidden ON producer_objects (producer) WHERE hidden <> 0",
    ("CREATE INDEX IF NOT EXISTS idx_producer_summaries_hidden ON producer_summaries (producer) "
     "WHERE hidden <> 0"),
    R"(CREATE TABLE IF NOT EXISTS object_tags (
  numeric_id INTEGER NOT NULL,
  normalized_tag TEXT NOT NULL,
  display_name TEXT NOT NULL,
  PRIMARY KEY (numeric_id, normalized_tag)
))",
    // Tag counts over many objects read this index in tag order, so no rows are sorted to group them.
    ("CREATE INDEX IF NOT EXISTS idx_object_tags_tag "
     "ON object_tags (normalized_tag, numeric_id, display_name)"),
    R"(CREATE TABLE IF NOT EXISTS tag_stats (
  normalized_tag TEXT PRIMARY KEY,
  display_name TEXT NOT NULL,
  producer_count INTEGER NOT NULL DEFAULT 0,
  object_count INTEGER NOT NULL DEFAULT 0
))",
    R"(CREATE VIRTUAL TABLE IF NOT EXISTS search_index USING fts5(
  object_id UNINDEXED,
  producer,
  object_name,
  pack,
  tags_text,
  description,
  synonyms,
  tokenize='porter unicode61'
))",
    R"(CREATE VIRTUAL TABLE IF NOT EXISTS object_embeddings USING vec0(
  numeric_id INTEGER PRIMARY KEY,
  embedding float[384]
))",
    "CREATE TABLE IF NOT EXISTS search_misses (\n"
    "  term TEXT PRIMARY KEY,\n"
    "  miss_count INTEGER NOT NULL DEFAULT 1,\n"
    "  last_missed_at TEXT NOT NULL DEFAULT (" QB_SQL_NOW
    ")\n"
    ")",
};

}  // namespace

// The span and its views refer to constants with static storage, so they stay valid for the whole
// program and nothing is copied. Run the entries from first to last: idx_downloadables_object_id,
// for example, fails on a new catalog unless downloadables was created before it.
std::span<const std::string_view> catalog_schema_statements() { return kStatements; }

}  // namespace qb::catalog
