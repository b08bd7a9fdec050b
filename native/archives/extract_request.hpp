#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "core/contract.hpp"

namespace qb::archives {

// One entry of a downloaded archive that the page asks for, with the names the cache files it under.
struct ExtractRequest {
  std::string archive_path;
  std::string entry_path;
  std::string producer;
  std::string object_name;
  std::string archive_filename;
};

}  // namespace qb::archives

namespace qb {

template <>
struct Contract<archives::ExtractRequest> {
  using S = archives::ExtractRequest;
  static constexpr std::string_view name = "ExtractRequest";
  static constexpr std::string_view doc = "One entry of a downloaded archive to extract.";
  static constexpr auto members = std::tuple{
      contract::member("archivePath", &S::archive_path, "Absolute path of the ZIP archive."),
      contract::member("entryPath", &S::entry_path, "Path inside the archive, with \"/\" separators."),
      contract::member("producer", &S::producer),
      contract::member("objectName", &S::object_name),
      contract::member("archiveFilename", &S::archive_filename),
  };
};

}  // namespace qb
