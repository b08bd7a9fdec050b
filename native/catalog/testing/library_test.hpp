#pragma once

// Tests of the library queries against a catalog the fixture builder wrote in a fresh temporary
// sync folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "catalog/testing/library_fixture.hpp"
#include "catalog/testing/library_test_data.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog::testing {

// An empty catalog, built before each test.
class LibraryFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fixture = LibraryFixture::create(dir_.path());
    ASSERT_TRUE(fixture) << fixture.error();
    fixture_.emplace(std::move(*fixture));
  }

  const std::filesystem::path& sync_dir() const { return dir_.path(); }
  const CatalogConnection& db() const { return fixture_->connection(); }

  qb::testing::TempDir dir_{"library"};
  std::optional<LibraryFixture> fixture_;
};

// The shared test library (library_test_data.hpp), built before each test.
class TestLibraryTest : public LibraryFixtureTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LibraryFixtureTest::SetUp());
    ASSERT_TRUE(add_test_library(*fixture_));
  }
};

}  // namespace qb::catalog::testing
