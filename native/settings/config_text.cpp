/*
 * Reads the configuration file into memory through one descriptor, refusing anything that is not a
 * regular file before the first read. Size is checked as the data arrives and the encoding once at
 * the end.
 */
#include "settings/config_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/utf8.hpp"
#include "settings/file_descriptor.hpp"

namespace qb::settings {
namespace {

std::string os_error_text(int error) { return std::system_category().message(error); }

}  // namespace

Result<std::string> read_config_text(const std::filesystem::path& file) {
  // Non-blocking open: a FIFO without a writer would otherwise hang the caller forever.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return fail(os_error_text(errno));
  // Asking the open descriptor, not the path, means the file checked is the one read, even if the
  // path is replaced meanwhile.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail("config.json is not a regular file");

  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (got == 0) break;
    // Checked before appending, so `text` never grows past the limit; exactly 1048576 bytes still
    // pass.
    if (text.size() + static_cast<std::size_t>(got) > kMaxConfigBytes) {
      return fail("config.json is larger than " + std::to_string(kMaxConfigBytes) + " bytes");
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!is_valid_utf8(text)) return fail("config.json is not valid UTF-8 text");
  return text;
}

}  // namespace qb::settings
