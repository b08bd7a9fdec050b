#pragma once

// Tests against a real catalog: a fresh temporary sync folder with the change channel the
// opener's hooks send through, and the catalog's rows read back as text.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "catalog/changes/reactive_layer.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog::testing {

using Rows = std::vector<std::string>;

// Every row `sql` answers, each column as text ("NULL" for NULL), columns joined by "|".
inline Rows rows_of(const CatalogConnection& db, const std::string& sql) {
  Rows result;
  auto select = db.prepare(sql);
  EXPECT_TRUE(select.has_value()) << (select ? "" : select.error()) << "\n" << sql;
  if (!select) return result;
  const int columns = sqlite3_column_count(select->handle());
  for (;;) {
    auto row = select->step();
    EXPECT_TRUE(row.has_value()) << (row ? "" : row.error());
    if (!row || !*row) return result;
    std::string line;
    for (int c = 0; c < columns; ++c) {
      if (c > 0) line += '|';
      line += select->column_text(c).value_or("NULL");
    }
    result.push_back(std::move(line));
  }
}

// The one row `sql` answers (a failure when it answers another number of rows).
inline std::string one_of(const CatalogConnection& db, const std::string& sql) {
  auto all = rows_of(db, sql);
  EXPECT_EQ(all.size(), 1u) << sql;
  return all.empty() ? std::string() : all.front();
}

// Each of `tables` holds no row.
inline void expect_empty_tables(const CatalogConnection& db, std::initializer_list<const char*> tables) {
  for (const char* table : tables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(one_of(db, std::string("SELECT count(*) FROM ") + table), "0");
  }
}

// A fresh sync folder and the change channel a catalog opened on it reports to; nothing is opened
// yet.
class CatalogFolderTest : public ::testing::Test {
 protected:
  // Opens (creating) the folder's catalog for writing, its changes going to `receiver()`.
  CatalogConnection open_writing() {
    auto connection = open_catalog(sync_dir(), layer_);
    EXPECT_TRUE(connection.has_value()) << connection.error();
    return std::move(*connection);
  }

  const std::filesystem::path& sync_dir() const { return dir_.path(); }
  ChangeSender& sender() { return channel_.first; }
  ChangeReceiver& receiver() { return channel_.second; }

  qb::testing::TempDir dir_{"catalog"};
  std::pair<ChangeSender, ChangeReceiver> channel_ = make_change_channel();
  ReactiveLayer layer_{channel_.first};
};

// The same with the catalog opened for writing before each test.
class CatalogTest : public CatalogFolderTest {
 protected:
  CatalogTest() : connection_(open_writing()) {}

  const CatalogConnection& db() const { return connection_; }
  CatalogConnection& db() { return connection_; }
  Rows rows(const std::string& sql) const { return rows_of(db(), sql); }
  std::string one(const std::string& sql) const { return one_of(db(), sql); }
  void exec(const std::string& sql) {
    auto ok = db().execute(sql);
    ASSERT_TRUE(ok.has_value()) << ok.error() << "\n" << sql;
  }

  CatalogConnection connection_;
};

}  // namespace qb::catalog::testing
