#include "archives/cache_maintenance.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "archives/confined_folder.hpp"
#include "archives/extraction_cache.hpp"
#include "core/log.hpp"

namespace qb::archives {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Calls `visit(folder fd, name, stat)` for every entry of the folder `fd` (which it closes).
template <class Visit>
void for_each_entry(int fd, Visit&& visit) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    visit(::dirfd(dir), entry->d_name, info);
  }
  ::closedir(dir);
}

// Removes everything inside the folder `fd` (closed here); keeps the first failure's text.
void remove_contents(int fd, std::string& first_failure) {
  for_each_entry(fd, [&](int folder, const char* name, const struct stat& info) {
    if (S_ISDIR(info.st_mode)) {
      const int child = ::openat(folder, name, kFolderFlags);
      if (child >= 0) remove_contents(child, first_failure);
      if (::unlinkat(folder, name, AT_REMOVEDIR) != 0 && first_failure.empty())
        first_failure = system_error_text();
    } else if (::unlinkat(folder, name, 0) != 0 && first_failure.empty()) {
      first_failure = system_error_text();
    }
  });
}

}  // namespace

std::uint64_t extraction_cache_size(const std::filesystem::path& sync_folder) {
  auto root = open_confined_folder(sync_folder, cache_root_components(), false);
  if (!root) return 0;
  std::uint64_t total = 0;
  std::vector<int> stack{::dup(root->fd())};
  while (!stack.empty()) {
    const int fd = stack.back();
    stack.pop_back();
    if (fd < 0) continue;
    for_each_entry(fd, [&](int folder, const char* name, const struct stat& info) {
      if (S_ISLNK(info.st_mode)) return;
      if (S_ISDIR(info.st_mode)) {
        stack.push_back(::openat(folder, name, kFolderFlags));
      } else {
        total += static_cast<std::uint64_t>(info.st_size);
      }
    });
  }
  return total;
}

Status clear_extraction_cache(const std::filesystem::path& sync_folder) {
  // The metadata folder is entered without following a link, so the removal stays inside it.
  struct stat info {};
  if (::lstat((sync_folder / ".qb").c_str(), &info) != 0 && errno == ENOENT) return {};
  auto metadata = open_confined_folder(sync_folder, {".qb"}, false);
  if (!metadata) return fail("remove cache: " + metadata.error());
  if (::fstatat(metadata->fd(), "extracted", &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return fail("remove cache: " + system_error_text());
  }
  std::string failure;
  if (S_ISDIR(info.st_mode)) {
    const int root = ::openat(metadata->fd(), "extracted", kFolderFlags);
    if (root < 0) return fail("remove cache: " + system_error_text());
    remove_contents(root, failure);
    if (::unlinkat(metadata->fd(), "extracted", AT_REMOVEDIR) != 0 && failure.empty())
      failure = system_error_text();
  } else if (::unlinkat(metadata->fd(), "extracted", 0) != 0) {
    failure = system_error_text();
  }
  if (!failure.empty()) return fail("remove cache: " + failure);
  return {};
}

void remove_extraction_cache_at_exit(const std::filesystem::path& sync_folder) {
  if (auto cleared = clear_extraction_cache(sync_folder); !cleared) {
    // The text already names the removal; the record keeps only the system's part.
    std::string text = cleared.error();
    if (text.starts_with("remove cache: ")) text.erase(0, 14);
    log::warn("cleanup", "[cleanup] failed to remove extraction cache: " + text);
  }
}

}  // namespace qb::archives
