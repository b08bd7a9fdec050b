#include "shell/updater/appimage_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errno_text.hpp"
#include "core/temporary_file.hpp"

namespace qb::shell::updater {
namespace {

std::string with_errno_text(const std::string& what) { return what + ": " + qb::errno_text(errno); }

class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

// A mountinfo field with its octal escapes ("\040" for a space) undone.
std::string unescape_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    auto octal = [&](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

struct Mount {
  std::string point;
  std::string type;
  std::string source;
};

// The mount `path` lies on: the one with the longest mount point that contains it.
std::optional<Mount> mount_of(const std::filesystem::path& path, std::string_view mountinfo) {
  const std::string text = path.lexically_normal().string();
  std::optional<Mount> best;
  while (!mountinfo.empty()) {
    const auto end = mountinfo.find('\n');
    std::string_view line = mountinfo.substr(0, end);
    mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at <= line.size();) {
      const auto space = std::min(line.find(' ', at), line.size());
      fields.push_back(line.substr(at, space - at));
      at = space + 1;
    }
    // "id parent major:minor root point options [optional…] - type source super-options"
    const auto separator = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || separator == fields.end() || fields.end() - separator < 3) continue;
    Mount mount{unescape_field(fields[4]), unescape_field(separator[1]), unescape_field(separator[2])};
    const bool contains = mount.point == "/" || text == mount.point ||
                          (text.starts_with(mount.point) && text[mount.point.size()] == '/');
    if (contains && (!best || mount.point.size() >= best->point.size())) best = std::move(mount);
  }
  return best;
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies `from` (read again under its name) into `to` a buffer at a time.
Status copy_file_contents(const TemporaryFile& from, TemporaryFile& to) {
  OwnedFd source(::open(from.name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (source.get() < 0) return fail(qb::errno_text(errno));
  std::vector<char> buffer(std::size_t{64} * 1024);
  for (;;) {
    const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(qb::errno_text(errno));
    if (n == 0) return {};
    if (auto written = to.write_all(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !written)
      return written;
  }
}

}  // namespace

ProcessImageFacts this_process_facts() {
  ProcessImageFacts facts;
  std::error_code ec;
  facts.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  facts.mountinfo = read_text("/proc/self/mountinfo");
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::istringstream children(read_text(task.path() / "children"));
    for (std::string pid; children >> pid;) {
      auto exe = std::filesystem::read_symlink("/proc/" + pid + "/exe", ec);
      if (!ec) facts.child_executables.push_back(std::move(exe));
    }
  }
  return facts;
}

bool is_running_image(const std::filesystem::path& image, const ProcessImageFacts& facts) {
  if (facts.executable.empty()) return false;
  const auto mount = mount_of(facts.executable, facts.mountinfo);
  if (!mount || !mount->type.starts_with("fuse")) return false;
  for (const auto& child : facts.child_executables) {
    if (same_file(child, image)) return true;
  }
  return same_file(mount->source, image) || mount->type == "fuse." + image.filename().string();
}

std::optional<std::filesystem::path> running_appimage() {
  const char* image = std::getenv("APPIMAGE");
  if (!image || *image != '/') return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(image, ec)) return std::nullopt;
  if (!is_running_image(image, this_process_facts())) return std::nullopt;
  return std::filesystem::path(image);
}

Result<TemporaryFile> create_update_file(const std::filesystem::path& folder) {
  return TemporaryFile::create(AT_FDCWD, kUpdateFileTagDigits, [&](std::string_view tag) {
    return (folder / (std::string(kUpdateFilePrefix) + std::string(tag))).string();
  });
}

Status replace_appimage(const std::filesystem::path& image, TemporaryFile file) {
  std::error_code ec;
  const auto target = std::filesystem::canonical(image, ec);
  if (ec) return fail("cannot find the installed image: " + ec.message());
  struct stat old_image {};
  if (::stat(target.c_str(), &old_image) != 0)
    return fail(with_errno_text("cannot read the installed image"));

  std::optional<TemporaryFile> copied;
  if (!std::filesystem::equivalent(std::filesystem::path(file.name()).parent_path(), target.parent_path(),
                                   ec)) {
    auto beside = create_update_file(target.parent_path());
    if (!beside) return fail("cannot create the new image beside the installed one: " + beside.error());
    copied.emplace(std::move(*beside));
    if (auto written = copy_file_contents(file, *copied); !written)
      return fail("cannot write the new image: " + written.error());
  }
  TemporaryFile& temp = copied ? *copied : file;
  if (::fsync(temp.fd()) != 0) return fail(with_errno_text("cannot sync the new image"));
  // The file becomes executable only now, once its bytes are verified and on disk.
  const mode_t mode = (old_image.st_mode & 0777) | S_IRUSR | S_IXUSR;
  if (::fchmod(temp.fd(), mode) != 0) return fail(with_errno_text("cannot make the new image executable"));
  if (auto closed = temp.close(); !closed) return fail("cannot close the new image: " + closed.error());
  if (auto replaced = temp.commit(target.string()); !replaced)
    return fail("cannot replace the installed image: " + replaced.error());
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
  return fail(with_errno_text("cannot start the new version"));
}

}  // namespace qb::shell::updater
