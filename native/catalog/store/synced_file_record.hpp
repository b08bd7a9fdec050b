#pragma once

// One file the catalog records as lying in the sync folder, as the page reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/contract.hpp"

namespace qb::catalog {

struct SyncedFileRecord {
  std::string object_id;
  std::string producer;
  std::string file_name;
  std::string path;
  std::optional<std::int64_t> size;
};

}  // namespace qb::catalog

namespace qb {

template <>
struct Contract<catalog::SyncedFileRecord> {
  using S = catalog::SyncedFileRecord;
  static constexpr std::string_view name = "SyncedFileRecord";
  static constexpr std::string_view doc = "One file recorded as present on disk.";
  static constexpr auto members =
      std::tuple{contract::member("objectId", &S::object_id), contract::member("producer", &S::producer),
                 contract::member("fileName", &S::file_name), contract::member("path", &S::path),
                 contract::member("size", &S::size)};
};

}  // namespace qb
