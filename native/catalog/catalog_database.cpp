/*
 * Opens the SQLite catalog of a sync folder, for writing or for reading only. Both ways register
 * the vector extension and check the folder path before touching the disk. The writing way then
 * creates the folder, opens the file, installs the change hooks, brings the schema up and compares
 * the stored version, in that order, and the first failure ends it. The reading way stops once the
 * file is open.
 */
#include "catalog/catalog_database.hpp"

#include <sstream>
#include <system_error>

#include "catalog/changes/change_hooks.hpp"
#include "catalog/store/catalog_schema.hpp"
#include "catalog/store/downloadable_sizes.hpp"
#include "catalog/store/file_presence.hpp"
#include "catalog/store/object_file_figures.hpp"
#include "catalog/store/producer_counts.hpp"
#include "catalog/store/sql_clock.hpp"
#include "catalog/store/synced_file_counts.hpp"
#include "catalog/store/tag_counts.hpp"
#include "catalog/store/vector_extension.hpp"

namespace qb::catalog {
namespace {

constexpr const char* kMetadataFolder = ".qb";
constexpr const char* kCatalogFile = "library.db";

// A sync folder that is empty would put the catalog in whatever the current folder is, and a NUL
// byte would silently cut the path short: neither is ever opened.
Status check_sync_dir(const std::filesystem::path& sync_dir) {
  // The native string keeps its full length, embedded NUL bytes included, so the search below can
  // find one; a C string would already have ended there.
  const std::string& native = sync_dir.native();
  if (native.empty()) return fail("invalid sync folder: empty path");
  if (native.find('\0') != std::string::npos) return fail("invalid sync folder: contains a NUL byte");
  return {};
}

// The journal mode the catalog is in after asking for WAL (a file system without shared memory
// may refuse it).
Result<std::string> set_write_ahead_log(const CatalogConnection& connection) {
  auto pragma = connection.prepare("PRAGMA journal_mode = WAL");
  if (!pragma) return fail(std::move(pragma.error()));
  auto row = pragma->step();
  if (!row) return fail(std::move(row.error()));
  // No row or a NULL column gives an empty string, which the caller treats as not WAL.
  return *row ? pragma->column_text(0).value_or("") : std::string();
}

Status run_schema(CatalogConnection& connection) {
  auto mode = set_write_ahead_log(connection);
  if (!mode) return fail(std::move(mode.error()));
  // SQLite calls the WAL hook only for commits in WAL mode. In another mode, rows set aside for
  // that hook would never be sent, so announcing then stays in the commit callback. The hooks must
  // already be registered, since this only sets a flag in their state.
  if (*mode == "wal") announce_changes_after_commit(connection);
  if (auto ok = connection.execute("PRAGMA busy_timeout = 5000"); !ok) return ok;
  // These run on each writing open, so they must also succeed on a catalog that already has its
  // tables.
  for (std::string_view statement : catalog_schema_statements()) {
    if (auto ok = connection.execute(statement); !ok) return ok;
  }
  if (auto ok = ensure_downloadable_sizes(connection); !ok) return ok;
  if (auto ok = ensure_object_file_figures(connection); !ok) return ok;
  if (auto ok = ensure_tag_counts(connection); !ok) return ok;
  if (auto ok = ensure_producer_counts(connection); !ok) return ok;
  return ensure_synced_file_counts(connection);
}

// The insert is ignored when the row exists, so a catalog stored at version 3 reports 3 while the
// constant is 4, and the caller can refuse it. A new catalog, or one whose row is gone, gets the
// current version.
Result<std::int64_t> ensure_schema_version(const CatalogConnection& connection) {
  auto insert =
      connection.prepare("INSERT OR IGNORE INTO schema_version (singleton, version) VALUES (1, ?1)");
  if (!insert) return fail(std::move(insert.error()));
  if (auto ok = insert->bind(1, kCatalogSchemaVersion); !ok) return fail(std::move(ok.error()));
  if (auto ok = insert->run(); !ok) return fail(std::move(ok.error()));

  auto select = connection.prepare("SELECT version FROM schema_version WHERE singleton = 1");
  if (!select) return fail(std::move(select.error()));
  auto row = select->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail("catalog has no schema version row");
  return select->column_int64(0);
}

}  // namespace

std::filesystem::path catalog_file_path(const std::filesystem::path& sync_dir) {
  return sync_dir / kMetadataFolder / kCatalogFile;
}

std::string schema_version_mismatch_text(std::int64_t found) {
  std::ostringstream text;
  text << "catalog schema version mismatch: found " << found << ", expected " << kCatalogSchemaVersion
       << ". Delete the catalog database and re-run to get the latest schema.";
  return text.str();
}

Result<CatalogConnection> open_catalog(const std::filesystem::path& sync_dir, const ReactiveLayer& layer) {
  register_vector_extension();
  if (auto ok = check_sync_dir(sync_dir); !ok) return fail(std::move(ok.error()));

  std::filesystem::path db_path = catalog_file_path(sync_dir);
  const std::filesystem::path folder = db_path.parent_path();
  std::error_code ec;
  // Missing parents are created too, even the sync folder itself. A folder that already exists is
  // no error, but a plain file named .qb is, and the open then stops before SQLite gets the path.
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("cannot create the catalog folder " + folder.string() + ": " + ec.message());

  auto connection = CatalogConnection::open_file(db_path, ConnectionKind::writing);
  if (!connection) return connection;
  // Before any statement, so that even the schema's own writes are captured like all later ones.
  register_change_hooks(layer, *connection, db_path);

  if (auto ok = run_schema(*connection); !ok) return fail(std::move(ok.error()));
  auto version = ensure_schema_version(*connection);
  if (!version) return fail(std::move(version.error()));
  // Any difference is refused, a newer catalog as much as an older one. By now the schema
  // statements have run, so a refused catalog may have gained tables.
  if (*version != kCatalogSchemaVersion) return fail(schema_version_mismatch_text(*version));
  return connection;
}

Result<std::optional<CatalogConnection>> open_catalog_read_only(const std::filesystem::path& sync_dir) {
  register_vector_extension();
  if (auto ok = check_sync_dir(sync_dir); !ok) return fail(std::move(ok.error()));

  const std::filesystem::path db_path = catalog_file_path(sync_dir);
  // Having no catalog is a successful answer with an empty optional; failing to open one that is
  // present is an error.
  if (file_presence(db_path) != FilePresence::present) return std::optional<CatalogConnection>();

  auto connection = CatalogConnection::open_file(db_path, ConnectionKind::read_only);
  if (!connection) return fail(std::move(connection.error()));
  return std::optional<CatalogConnection>(std::move(*connection));
}

Result<std::string> catalog_now(const CatalogConnection& connection) {
  auto select = connection.prepare("SELECT " QB_SQL_NOW);
  if (!select) return fail(std::move(select.error()));
  auto row = select->step();
  if (!row) return fail(std::move(row.error()));
  auto text = *row ? select->column_text(0) : std::nullopt;
  if (!text) return fail("the catalog clock gave no time");
  return *text;
}

}  // namespace qb::catalog
