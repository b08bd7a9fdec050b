#include "archives/extract_zip_entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <random>
#include <string>

#include "archives/confined_folder.hpp"
#include "archives/entry_path.hpp"
#include "zip/served_entries.hpp"
#include "zip/zip_reader.hpp"

namespace qb::archives {
namespace {

using zip::open_zip_archive;
using zip::ZipEntryInfo;
using zip::ZipOpenError;
using zip::ZipReader;

constexpr std::size_t kCopyBufferBytes = std::size_t{256} * 1024;

bool not_earlier(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// A cached regular file (never a link) whose time is not earlier than the archive's.
bool reusable(const std::filesystem::path& archive, const std::filesystem::path& sync_folder,
              const CacheDestination& destination) {
  struct stat archive_stat {};
  if (::stat(archive.c_str(), &archive_stat) != 0) return false;
  auto folder = open_confined_folder(sync_folder, destination.folders, false);
  if (!folder) return false;
  struct stat cached {};
  if (::fstatat(folder->fd(), destination.file_name.c_str(), &cached, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(cached.st_mode) && not_earlier(cached.st_mtim, archive_stat.st_mtim);
}

std::string temporary_name() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".extract-";
  std::uint64_t bits = random();
  for (int i = 0; i < 16; ++i, bits >>= 4) name += kHex[bits & 0xF];
  return name + ".tmp";
}

// An open temporary file in the destination's folder, removed unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(int folder) : folder_(folder) {}
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  Status create() {
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string name = temporary_name();
      fd_ = ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd_ >= 0) {
        name_ = std::move(name);
        // The umask must not narrow what a previewing program may read.
        ::fchmod(fd_, 0644);
        return {};
      }
      if (errno != EEXIST) break;
    }
    return fail(system_error_text());
  }

  int fd() const { return fd_; }

  Status close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(system_error_text());
    return {};
  }

  Status rename_to(const std::string& final_name) {
    if (::renameat(folder_, name_.c_str(), folder_, final_name.c_str()) != 0)
      return fail(system_error_text());
    name_.clear();
    return {};
  }

 private:
  int folder_;
  int fd_ = -1;
  std::string name_;
};

Status write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text());
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Status copy_entry(ZipReader& reader, const ZipEntryInfo& entry, int fd) {
  auto stream = reader.open_entry(entry.index);
  if (!stream) return fail(stream.error());
  auto buffer = std::make_unique<std::array<char, kCopyBufferBytes>>();
  std::uint64_t written = 0;
  while (true) {
    auto n = (*stream)->read(*buffer);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    written += *n;
    // The free-space check trusted the declared size; an entry that inflates beyond it stops.
    if (written > entry.size) return fail("the entry is larger than its declared size");
    if (auto wrote = write_all(fd, buffer->data(), *n); !wrote) return wrote;
  }
  // A directory that lies about the size is a damaged or crafted archive either way.
  if (written != entry.size) return fail("the entry is shorter than its declared size");
  if (::fdatasync(fd) != 0) return fail(system_error_text());
  return {};
}

Status check_free_space(int folder, std::uint64_t needed) {
  struct statvfs fs {};
  if (::fstatvfs(folder, &fs) != 0) return {};  // unknown: the write itself will tell
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (needed > free_bytes) {
    return fail("not enough free space: the entry needs " + std::to_string(needed) + " bytes, " +
                std::to_string(free_bytes) + " are free");
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> extract_zip_entry(const std::filesystem::path& archive,
                                                std::string_view entry_path,
                                                const std::filesystem::path& sync_folder,
                                                const CacheDestination& destination) {
  auto lookup = entry_lookup_name(entry_path);
  if (!lookup) return fail(lookup.error());
  const auto path = destination.under(sync_folder);
  if (reusable(archive, sync_folder, destination)) return path;

  auto reader = open_zip_archive(archive.string());
  if (!reader) {
    const bool opening = reader.error().stage == ZipOpenError::Stage::open_file;
    return fail((opening ? "open archive: " : "read archive: ") + reader.error().text);
  }
  const ZipEntryInfo* entry = zip::find_served_entry(**reader, *lookup);
  if (!entry) return fail("entry not found '" + *lookup + "': " + (*reader)->missing_entry_text());
  if (entry->encrypted)
    return fail("entry not found '" + *lookup + "': " + (*reader)->encrypted_entry_text());

  auto folder = open_confined_folder(sync_folder, destination.folders, true);
  if (!folder) return fail("create cache dir: " + folder.error());
  if (auto space = check_free_space(folder->fd(), entry->size); !space)
    return fail("extract: " + space.error());

  TemporaryFile temporary(folder->fd());
  if (auto created = temporary.create(); !created) return fail("create tmp: " + created.error());
  if (auto copied = copy_entry(**reader, *entry, temporary.fd()); !copied)
    return fail("extract: " + copied.error());
  if (auto closed = temporary.close(); !closed) return fail("extract: " + closed.error());
  if (auto renamed = temporary.rename_to(destination.file_name); !renamed)
    return fail("rename: " + renamed.error());
  return path;
}

}  // namespace qb::archives
