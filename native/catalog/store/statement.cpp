/*
 * Wraps the SQLite calls that prepare, bind, step and read a statement, and turns their failure
 * codes into the connection's message text. A statement is prepared, bound, then stepped until
 * step gives false, and needs a reset before it can be bound again. Each object is the sole owner
 * of its handle; a moved-from one holds null, which sqlite3_finalize accepts.
 */
#include "catalog/store/statement.hpp"

#include <utility>

namespace qb::catalog {

std::string sqlite_error_text(sqlite3* db) {
  // The handle is null when SQLite could not allocate the connection, hence the fallback text.
  const char* message = db ? sqlite3_errmsg(db) : nullptr;
  return message ? std::string(message) : std::string("out of memory");
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed along, so the view need not end in a NUL.
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(sqlite_error_text(db));
  }
  // Blank or comment-only SQL compiles without an error code but yields no statement.
  if (stmt == nullptr) return fail("empty SQL statement");
  return Statement(db, stmt);
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Fetches the message at once, before another call on the same connection replaces it.
Status Statement::check_bind(int rc) {
  if (rc == SQLITE_OK) return {};
  return fail(sqlite_error_text(db_));
}

Status Statement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

// SQLite binds NULL for a null pointer: an empty value must still be bound as empty, never NULL.
Status Statement::bind(int index, std::string_view text) {
  const char* data = text.data() ? text.data() : "";
  return check_bind(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_in_place(int index, std::string_view text) {
  const char* data = text.data() ? text.data() : "";
  return check_bind(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

Status Statement::bind_blob(int index, std::span<const std::byte> bytes) {
  // An empty span may have a null pointer, which would bind NULL; a zeroblob of length 0 stays a
  // blob.
  if (bytes.empty()) return check_bind(sqlite3_bind_zeroblob(stmt_, index, 0));
  return check_bind(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

Status Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite_error_text(db_));
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return {};
  }
}

// The code sqlite3_reset returns only repeats the last step's failure, which step has already
// reported.
void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::optional<std::string> Statement::column_text(int column) const {
  if (sqlite3_column_text(stmt_, column) == nullptr) return std::nullopt;
  return std::string(column_text_view(column));
}

std::string_view Statement::column_text_view(int column) const {
  const auto* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  // Asked for after the text, because fetching that may convert the value and change its byte
  // count.
  const int size = sqlite3_column_bytes(stmt_, column);
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

}  // namespace qb::catalog
