#pragma once

// Folders below a trusted base reached one component at a time without following a symbolic
// link, so a link planted inside the cache can never lead a write or a removal out of it.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace qb::archives {

// An open folder descriptor, closed when dropped.
class FolderHandle {
 public:
  FolderHandle() = default;
  explicit FolderHandle(int fd) : fd_(fd) {}
  FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Opens `base` (a canonical folder) and then each of `components` below it, creating the
// missing ones when `create` is set. A component that is a symbolic link or not a folder fails
// with the system's text, as does a missing one without `create`.
Result<FolderHandle> open_confined_folder(const std::filesystem::path& base,
                                          const std::vector<std::string>& components, bool create);

}  // namespace qb::archives
