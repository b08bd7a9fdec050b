/*
 * Brings one archive entry into the cache and answers its path there. The entry path is checked
 * first; a cached file that is recent enough then ends the work before the archive is opened.
 * Otherwise the entry is looked up, its folder is opened or created without following links, and
 * the bytes go to a temporary file in that same folder. Only a complete copy is renamed to the
 * final name, so a failure on the way leaves no partial file under it.
 */
#include "archives/extract_zip_entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "archives/confined_folder.hpp"
#include "archives/entry_path.hpp"
#include "core/temporary_file.hpp"
#include "zip/served_entries.hpp"
#include "zip/zip_reader.hpp"

namespace qb::archives {
namespace {

using zip::open_zip_archive;
using zip::ZipEntryInfo;
using zip::ZipOpenError;
using zip::ZipReader;

constexpr std::size_t kCopyBufferBytes = std::size_t{256} * 1024;

// Equal times count as not earlier; seconds decide first, and nanoseconds only when the seconds
// are the same.
bool not_earlier(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// A cached regular file (never a link) whose time is not earlier than the archive's.
bool reusable(const std::filesystem::path& archive, const std::filesystem::path& sync_folder,
              const CacheDestination& destination) {
  // Follows a link to the archive, so the time compared is that of the file read; the cached file
  // below is looked at without following.
  struct stat archive_stat {};
  if (::stat(archive.c_str(), &archive_stat) != 0) return false;
  auto folder = open_confined_folder(sync_folder, destination.folders, false);
  if (!folder) return false;
  struct stat cached {};
  if (::fstatat(folder->fd(), destination.file_name.c_str(), &cached, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(cached.st_mode) && not_earlier(cached.st_mtim, archive_stat.st_mtim);
}

Status copy_entry(ZipReader& reader, const ZipEntryInfo& entry, TemporaryFile& file) {
  auto stream = reader.open_entry(entry.index);
  if (!stream) return fail(stream.error());
  // On the heap, since 256 KiB is a lot for a thread's stack.
  auto buffer = std::make_unique<std::array<char, kCopyBufferBytes>>();
  std::uint64_t written = 0;
  while (true) {
    auto n = (*stream)->read(*buffer);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    written += *n;
    // The free-space check trusted the declared size; an entry that inflates beyond it stops.
    if (written > entry.size) return fail("the entry is larger than its declared size");
    if (auto wrote = file.write_all(std::string_view(buffer->data(), *n)); !wrote) return wrote;
  }
  // A directory that lies about the size is a damaged or crafted archive either way.
  if (written != entry.size) return fail("the entry is shorter than its declared size");
  // Synced before the caller renames it, so the final name should not outlive a crash without its
  // contents.
  return file.sync();
}

Status check_free_space(int folder, std::uint64_t needed) {
  struct statvfs fs {};
  if (::fstatvfs(folder, &fs) != 0) return {};  // unknown: the write itself will tell
  // `f_bavail` is what unprivileged users may use, in units of `f_frsize`: 1,000 blocks of 4,096
  // give 4,096,000 bytes, and an entry of exactly that size passes. The cast widens before
  // multiplying.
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
  // Comes after the path check, so a refused entry path fails even when a cached file exists.
  if (reusable(archive, sync_folder, destination)) return path;

  auto reader = open_zip_archive(archive.string());
  if (!reader) {
    const bool opening = reader.error().stage == ZipOpenError::Stage::open_file;
    return fail((opening ? "open archive: " : "read archive: ") + reader.error().text);
  }
  const ZipEntryInfo* entry = zip::find_served_entry(**reader, *lookup);
  // Asked only to explain a failed lookup: the name may be refused because a folder shares it,
  // which is not the same as absent.
  if (!entry && zip::is_served_folder(**reader, *lookup))
    return fail("entry refused '" + *lookup + "': the archive also holds a folder of that name");
  if (!entry) return fail("entry not found '" + *lookup + "': " + (*reader)->missing_entry_text());
  if (entry->encrypted)
    return fail("entry not found '" + *lookup + "': " + (*reader)->encrypted_entry_text());

  // Folders are created only now, so a missing or encrypted entry leaves none behind.
  auto folder = open_confined_folder(sync_folder, destination.folders, true);
  if (!folder) return fail("create cache dir: " + folder.error());
  if (auto space = check_free_space(folder->fd(), entry->size); !space)
    return fail("extract: " + space.error());

  // A name of its own, never the destination's: two extractions of one entry never write one file.
  auto temporary = TemporaryFile::create(
      folder->fd(), 16, [](std::string_view tag) { return ".extract-" + std::string(tag) + ".tmp"; });
  if (!temporary) return fail("create tmp: " + temporary.error());
  // The umask must not narrow what a previewing program may read.
  ::fchmod(temporary->fd(), 0644);
  if (auto copied = copy_entry(**reader, *entry, *temporary); !copied)
    return fail("extract: " + copied.error());
  // Closed before the rename because closing can still report a failed write.
  if (auto closed = temporary->close(); !closed) return fail("extract: " + closed.error());
  if (auto renamed = temporary->commit(destination.file_name); !renamed)
    return fail("rename: " + renamed.error());
  return path;
}

}  // namespace qb::archives
