#include "shell/updater/appimage_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace qb::shell::updater {
namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Status write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text("cannot write the new image"));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::optional<std::filesystem::path> running_appimage() {
  const char* image = std::getenv("APPIMAGE");
  if (!image || *image != '/') return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(image, ec)) return std::nullopt;
  return std::filesystem::path(image);
}

Status replace_appimage(const std::filesystem::path& image, std::span<const std::byte> bytes) {
  std::error_code ec;
  const auto target = std::filesystem::canonical(image, ec);
  if (ec) return fail("cannot find the installed image: " + ec.message());
  struct stat old_image {};
  if (::stat(target.c_str(), &old_image) != 0) return fail(errno_text("cannot read the installed image"));

  std::string temp = (target.parent_path() / ".quillbox-update-XXXXXX").string();
  OwnedFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_text("cannot create the new image beside the installed one"));
  auto discard = [&](std::string text) -> Status {
    ::unlink(temp.c_str());
    return fail(std::move(text));
  };
  if (auto written = write_all(fd.get(), bytes); !written) return discard(written.error());
  if (::fsync(fd.get()) != 0) return discard(errno_text("cannot sync the new image"));
  // The file became executable only now, after the bytes were verified and are on disk.
  const mode_t mode = (old_image.st_mode & 0777) | S_IRUSR | S_IXUSR;
  if (::fchmod(fd.get(), mode) != 0) return discard(errno_text("cannot make the new image executable"));
  if (::close(fd.release()) != 0) return discard(errno_text("cannot close the new image"));
  if (::rename(temp.c_str(), target.c_str()) != 0)
    return discard(errno_text("cannot replace the installed image"));
  OwnedFd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

Status exec_appimage(const std::filesystem::path& image) {
  std::vector<std::string> args;
  if (std::ifstream cmdline("/proc/self/cmdline", std::ios::binary); cmdline) {
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    for (std::size_t start = 0; start < all.size();) {
      auto end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      args.push_back(all.substr(start, end - start));
      start = end + 1;
    }
  }
  if (args.empty()) args.emplace_back();
  args[0] = image.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // Descriptors are close-on-exec, the single-instance lock among them, so the new image takes
  // the lock over instead of finding a running instance.
  ::execv(image.c_str(), argv.data());
  return fail(errno_text("cannot start the new version"));
}

}  // namespace qb::shell::updater
