#pragma once

#include <filesystem>
#include <string_view>

namespace qb::testing {

// A fresh folder under the system's temporary folder, removed with everything in it, read-only
// folders included.
class TempDir {
 public:
  // `label` goes into the folder's name, so a folder left behind by a killed run tells its owner.
  explicit TempDir(std::string_view label = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qb::testing
