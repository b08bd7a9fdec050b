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
#include "core/errno_text.hpp"
#include "core/log.hpp"

namespace qb::archives {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Folders near the top of the walk whose descriptors stay open while it is below them; deeper
// ones are opened again from the deepest of these when the walk returns to them.
constexpr std::size_t kHeldLevels = 16;

struct Entry {
  std::string name;
  struct stat info;
};

// Every entry of the folder `fd` (left open), read in one go so the folder's descriptor need not
// stay open while the walk is below it.
std::vector<Entry> list_entries(int fd) {
  std::vector<Entry> entries;
  const int copy = ::dup(fd);
  if (copy < 0) return entries;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return entries;
  }
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({entry->d_name, info});
  }
  ::closedir(dir);
  return entries;
}

// A depth-first walk below an open folder that never follows a link and holds a bounded number
// of descriptors however wide or deep the tree is (a cache holds what archives hold: thousands
// of sibling folders, or folders more levels deep than a process may open files).
//   on_file(folder fd, entry)    each entry that is not a folder (links included)
//   on_folder_done(folder fd, entry)  each folder once everything below it was visited
class BoundedWalk {
 public:
  template <class OnFile, class OnFolderDone>
  static void run(int root, OnFile&& on_file, OnFolderDone&& on_folder_done) {
    BoundedWalk walk;
    walk.frames_.push_back({{}, list_entries(root), 0, ::dup(root)});
    while (!walk.frames_.empty()) {
      Frame& top = walk.frames_.back();
      if (top.next == top.entries.size()) {
        walk.leave();
        if (walk.frames_.empty()) break;
        const int parent = walk.folder_fd();
        Frame& up = walk.frames_.back();
        if (parent >= 0) on_folder_done(parent, up.entries[up.next - 1]);
        continue;
      }
      const Entry& entry = top.entries[top.next++];
      const int folder = walk.folder_fd();
      if (folder < 0) continue;
      if (!S_ISDIR(entry.info.st_mode)) {
        on_file(folder, entry);
        continue;
      }
      const int child = ::openat(folder, entry.name.c_str(), kFolderFlags);
      if (child < 0) {
        on_folder_done(folder, entry);  // unreadable: nothing below it is visited
        continue;
      }
      walk.enter(entry.name, child);
    }
  }

 private:
  struct Frame {
    std::string name;  // in its parent
    std::vector<Entry> entries;
    std::size_t next = 0;
    int fd = -1;  // -1 once let go
  };

  void enter(std::string name, int fd) {
    // The folder being left for a child stays open only near the top.
    Frame& parent = frames_.back();
    if (frames_.size() > kHeldLevels && parent.fd >= 0) {
      ::close(parent.fd);
      parent.fd = -1;
    }
    auto entries = list_entries(fd);
    frames_.push_back({std::move(name), std::move(entries), 0, fd});
  }

  void leave() {
    if (frames_.back().fd >= 0) ::close(frames_.back().fd);
    frames_.pop_back();
  }

  // The descriptor of the folder on top, opened again from the deepest open one when it was let
  // go; -1 when it cannot be (it was removed or replaced meanwhile).
  int folder_fd() {
    Frame& top = frames_.back();
    if (top.fd >= 0) return top.fd;
    std::size_t open = frames_.size() - 1;
    while (frames_[open].fd < 0) --open;  // the root is never let go
    int fd = ::dup(frames_[open].fd);
    for (std::size_t i = open + 1; i < frames_.size() && fd >= 0; ++i) {
      const int next = ::openat(fd, frames_[i].name.c_str(), kFolderFlags);
      ::close(fd);
      fd = next;
    }
    top.fd = fd;
    return fd;
  }

  std::vector<Frame> frames_;
};

}  // namespace

std::uint64_t extraction_cache_size(const std::filesystem::path& sync_folder) {
  auto root = open_confined_folder(sync_folder, cache_root_components(), false);
  if (!root) return 0;
  std::uint64_t total = 0;
  BoundedWalk::run(
      root->fd(),
      [&](int, const Entry& entry) {
        if (!S_ISLNK(entry.info.st_mode)) total += static_cast<std::uint64_t>(entry.info.st_size);
      },
      [](int, const Entry&) {});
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
    return fail("remove cache: " + errno_text(errno));
  }
  std::string failure;
  if (S_ISDIR(info.st_mode)) {
    const int root = ::openat(metadata->fd(), "extracted", kFolderFlags);
    if (root < 0) return fail("remove cache: " + errno_text(errno));
    const auto keep_first = [&] {
      if (failure.empty()) failure = errno_text(errno);
    };
    BoundedWalk::run(
        root,
        [&](int folder, const Entry& entry) {
          if (::unlinkat(folder, entry.name.c_str(), 0) != 0) keep_first();
        },
        [&](int folder, const Entry& entry) {
          if (::unlinkat(folder, entry.name.c_str(), AT_REMOVEDIR) != 0) keep_first();
        });
    ::close(root);
    if (::unlinkat(metadata->fd(), "extracted", AT_REMOVEDIR) != 0 && failure.empty())
      failure = errno_text(errno);
  } else if (::unlinkat(metadata->fd(), "extracted", 0) != 0) {
    failure = errno_text(errno);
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
