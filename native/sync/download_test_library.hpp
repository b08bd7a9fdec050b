#pragma once

// A fake marketplace library for the download tests: objects 1..n, each with one archive whose
// files are given bytes.

#include <gtest/gtest.h>

#include <string>

#include "core/json.hpp"
#include "sync/fake_marketplace/fake_marketplace.hpp"

namespace qb::sync::testing {

// Object n ("object-n-item") has the archive id 100 + n, "pack-n.zip", holding "m.stl" with
// `bytes` bytes.
inline fake::FakeLibrary archive_library(int objects, std::int64_t bytes = 1000) {
  Json description = {{"objects", Json::array()}};
  for (int n = 1; n <= objects; ++n) {
    description["objects"].push_back(Json{{"id", "object-" + std::to_string(n) + "-item"},
                                          {"name", "Pack " + std::to_string(n)},
                                          {"creatorName", n % 2 ? "Forge" : "Ätelier"},
                                          {"archives",
                                           {{{"id", 100 + n},
                                             {"name", "pack-" + std::to_string(n) + ".zip"},
                                             {"files", {{{"path", "m.stl"}, {"size", bytes}}}}}}}});
  }
  auto library = fake::parse_fake_library(description);
  EXPECT_TRUE(library) << library.error();
  return std::move(*library);
}

inline fake::Fault fault(std::string_view spec) {
  auto parsed = fake::parse_fault(spec);
  EXPECT_TRUE(parsed) << spec;
  return parsed ? *parsed : fake::Fault{};
}

inline std::string archive_url(const fake::FakeMarketplace& fake, int n) {
  return fake.origin() + "/download/" + std::to_string(n) + "?archive_id=" + std::to_string(100 + n);
}

}  // namespace qb::sync::testing
