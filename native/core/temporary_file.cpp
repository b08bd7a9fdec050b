/*
 * Writes a new file under a randomly tagged name and renames it to its final one at the end. The
 * object owns both the descriptor and the temporary name; writing and syncing need it open, and
 * the commit closes it before renaming. The destructor undoes what is still owned: a descriptor of
 * -1 leaves nothing to close, an empty name nothing to remove.
 */
#include "core/temporary_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "core/errno_text.hpp"

namespace qb {
namespace {

std::string random_tag(std::size_t digits) {
  thread_local std::mt19937_64 bits{std::random_device{}()};
  constexpr char kHex[] = "0123456789abcdef";
  std::string tag;
  tag.reserve(digits);
  std::uint64_t pool = 0;
  for (std::size_t i = 0; i < digits; ++i, pool >>= 4) {
    // One 64-bit draw feeds 16 digits of four bits each, so a tag of 20 digits draws at i = 0 and
    // again at i = 16.
    if (i % 16 == 0) pool = bits();
    tag += kHex[pool & 0xF];
  }
  return tag;
}

}  // namespace

Result<TemporaryFile> TemporaryFile::create(int folder, std::size_t tag_digits, const NameOf& name_of) {
  constexpr int kAttempts = 16;
  for (int attempt = 0;; ++attempt) {
    std::string name = name_of(random_tag(tag_digits));
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return TemporaryFile(folder, std::move(name), fd);
    if (errno != EEXIST || attempt + 1 >= kAttempts) return fail(errno_text(errno));
  }
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : folder_(other.folder_), name_(std::exchange(other.name_, {})), fd_(std::exchange(other.fd_, -1)) {}

TemporaryFile::~TemporaryFile() {
  (void)close();  // a failed close matters only on the way to the commit, which checks it
  if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
}

Status TemporaryFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (n == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status TemporaryFile::sync() {
  if (::fdatasync(fd_) != 0) return fail(errno_text(errno));
  return {};
}

Status TemporaryFile::close() {
  if (fd_ < 0) return {};
  // The descriptor is given up before the result is known, so a failed close is not repeated on a
  // number that may since belong to another file.
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0) return fail(errno_text(errno));
  return {};
}

Status TemporaryFile::commit(const std::string& final_name) {
  if (auto closed = close(); !closed) return closed;
  if (::renameat(folder_, name_.c_str(), folder_, final_name.c_str()) != 0) return fail(errno_text(errno));
  name_.clear();
  return {};
}

}  // namespace qb
