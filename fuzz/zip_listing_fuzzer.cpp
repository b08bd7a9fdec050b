// A downloaded archive's listing: whatever the bytes, every listed path is found again by the
// lookup extraction uses, and is the entry the listing sized.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sync/archive_contents.hpp"
#include "zip/served_entries.hpp"
#include "zip/zip_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The archive is read from a file: an anonymous one in memory.
  const int fd = ::memfd_create("archive", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (auto listed = qb::sync::list_zip_entries(path)) {
    auto reader = qb::zip::open_zip_archive(path);
    if (!reader) std::abort();
    const auto served = qb::zip::served_entries(**reader);
    if (served.size() != listed->size()) std::abort();
    for (const auto& entry : served) {
      if (qb::zip::find_served_entry(**reader, entry.path) != entry.entry) std::abort();
    }
  }
  ::close(fd);
  return 0;
}
