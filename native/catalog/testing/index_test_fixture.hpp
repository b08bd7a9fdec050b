#pragma once

// Shared by the tests of the index writer, the removal and the search candidates: a fresh catalog
// in a temporary sync folder, fetched objects built in a line, and row reads.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/index/fetched_object.hpp"
#include "catalog/index/index_writer.hpp"
#include "catalog/testing/catalog_test.hpp"
#include "catalog/testing/test_support.hpp"

namespace qb::catalog::testing {

// A downloadable document of `object_id`.
inline Json file_document(const std::string& object_id, const std::string& producer, const std::string& pack,
                          const std::string& file_name, std::int64_t numeric_id, Json size = nullptr,
                          Json updated_at = nullptr) {
  return Json{{"objectId", object_id},
              {"producer", producer},
              {"pack", pack},
              {"fileName", file_name},
              {"numericObjectId", numeric_id},
              {"size", std::move(size)},
              {"updatedAt", std::move(updated_at)},
              {"kind", {{"type", "file"}}}};
}

// Sets the top-level member `key` of a built document, as a test changes one of its files.
inline void set_member(DownloadableEntry& entry, const std::string& key, Json value) {
  Json document = Json::parse(entry.text);
  document[key] = std::move(value);
  entry = document;
}

// An object with a detail document carrying `numeric_id`, name and tags, and one file per entry
// of `file_names`, all of `producer`.
inline FetchedObject object_with(std::int64_t numeric_id, const std::string& producer,
                                 const std::string& name, std::vector<std::string> tags = {},
                                 const std::vector<std::string>& file_names = {"a.zip"},
                                 const std::string& pack = "Pack") {
  FetchedObject object;
  object.object_id = std::to_string(numeric_id);
  object.producer_name = producer;
  for (const auto& file_name : file_names) {
    object.downloadables.push_back(
        file_document(object.object_id, producer, pack, file_name, numeric_id, 100));
  }
  object.detail = Json{{"id", numeric_id}, {"name", name}, {"tags", tags}, {"description", ""}};
  return object;
}

// A unit vector of 384 values pointing mostly along axis `axis`, tilted toward `toward` by `tilt`.
inline std::vector<float> unit_vector(std::size_t axis, std::size_t toward = 0, float tilt = 0) {
  std::vector<float> v(384, 0.0f);
  v[axis] = 1.0f;
  v[toward] += tilt;
  float norm = 0;
  for (float x : v) norm += x * x;
  for (float& x : v) x /= std::sqrt(norm);
  return v;
}

class IndexFixture : public CatalogTest {
 protected:
  Status write(const FetchedObject& object, const std::optional<std::vector<float>>& embedding = std::nullopt,
               std::int64_t total = 10, const SynonymMap& synonyms = {}) {
    return write_library_index(db(), sync_dir(), object, embedding, total, synonyms);
  }

  void write_ok(const FetchedObject& object,
                const std::optional<std::vector<float>>& embedding = std::nullopt,
                const SynonymMap& synonyms = {}) {
    auto ok = write(object, embedding, 10, synonyms);
    ASSERT_TRUE(ok.has_value()) << ok.error();
  }
};

}  // namespace qb::catalog::testing
