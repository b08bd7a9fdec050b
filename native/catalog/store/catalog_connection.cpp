#include "catalog/store/catalog_connection.hpp"

#include <string>
#include <utility>

namespace qb::catalog {
namespace {

// Read-write, create when missing; neither kind takes a per-connection mutex (a connection is
// used by one thread at a time), which a read of a hundred thousand rows would otherwise lock and
// unlock for every column it reads. URI file names are not enabled: the path comes from the
// user's configuration and must never be read as a URI that could change where or how the
// database is opened.
constexpr int kWritingFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
constexpr int kReadOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

}  // namespace

Result<CatalogConnection> CatalogConnection::open_file(const std::filesystem::path& db_file,
                                                       ConnectionKind kind) {
  const std::string& native = db_file.native();
  if (native.empty()) return fail("invalid catalog path: empty");
  if (native.find('\0') != std::string::npos) return fail("invalid catalog path: contains a NUL byte");

  sqlite3* db = nullptr;
  const int flags = kind == ConnectionKind::writing ? kWritingFlags : kReadOnlyFlags;
  const int rc = sqlite3_open_v2(native.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string error = db ? sqlite_error_text(db) : std::string(sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return fail(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return CatalogConnection(db, kind, db_file);
}

CatalogConnection::CatalogConnection(CatalogConnection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      kind_(other.kind_),
      path_(std::move(other.path_)),
      pending_changes_(std::move(other.pending_changes_)),
      checkpoint_frames_(std::move(other.checkpoint_frames_)) {}

CatalogConnection& CatalogConnection::operator=(CatalogConnection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    kind_ = other.kind_;
    path_ = std::move(other.path_);
    pending_changes_ = std::move(other.pending_changes_);
    checkpoint_frames_ = std::move(other.checkpoint_frames_);
  }
  return *this;
}

CatalogConnection::~CatalogConnection() { close(); }

void CatalogConnection::close() {
  if (db_ != nullptr) {
    // Closing rolls back an open transaction; the callbacks go first so that nothing reaches
    // state that is about to be released.
    sqlite3_update_hook(db_, nullptr, nullptr);
    sqlite3_commit_hook(db_, nullptr, nullptr);
    sqlite3_rollback_hook(db_, nullptr, nullptr);
    sqlite3_wal_hook(db_, nullptr, nullptr);
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  pending_changes_.reset();
}

Status CatalogConnection::execute(std::string_view sql) const {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string error = message ? std::string(message) : sqlite_error_text(db_);
  sqlite3_free(message);
  return fail(std::move(error));
}

}  // namespace qb::catalog
