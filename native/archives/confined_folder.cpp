/*
 * Walks from a base folder to one below it by descriptor, each step opened relative to the folder
 * before, so renaming a parent meanwhile cannot redirect the walk.
 */
#include "archives/confined_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/errno_text.hpp"

namespace qb::archives {

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Result<FolderHandle> open_confined_folder(const std::filesystem::path& base,
                                          const std::vector<std::string>& components, bool create) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  FolderHandle folder(::open(base.c_str(), kFlags));
  if (folder.fd() < 0) return fail(errno_text(errno));
  for (const auto& name : components) {
    // A name must be exactly one step down: `O_NOFOLLOW` guards only the last component, and ".."
    // is no link.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      errno = EINVAL;
      return fail(errno_text(errno));
    }
    // An existing name passes here even if it is a link; the open below refuses that.
    if (create && ::mkdirat(folder.fd(), name.c_str(), 0755) != 0 && errno != EEXIST) {
      return fail(errno_text(errno));
    }
    FolderHandle next(::openat(folder.fd(), name.c_str(), kFlags));
    if (next.fd() < 0) return fail(errno_text(errno));
    // The move closes the parent's descriptor.
    folder = std::move(next);
  }
  return folder;
}

}  // namespace qb::archives
