#include "sync/file_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>

#include "core/utf8.hpp"
#include "sync/http_status_text.hpp"
#include "sync/run_events.hpp"

namespace qb::sync {
namespace {

// The longest file name Linux file systems take.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string errno_text() { return std::strerror(errno); }

// Closes the descriptor and removes the temporary file unless the transfer put it in place or
// was cancelled (a cancelled transfer leaves it for the next attempt to replace).
class TemporaryFile {
 public:
  TemporaryFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~TemporaryFile() {
    (void)close();  // a failed close matters only on the success path, which checks it
    if (remove_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  Status close() {
    if (fd_ < 0) return {};
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return fail(errno_text());
    return {};
  }
  void keep() { remove_ = false; }

 private:
  std::filesystem::path path_;
  int fd_;
  bool remove_ = true;
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text());
    }
    if (n == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void report(EventChannel* channel, const FileDownload& download, std::int64_t bytes,
            std::optional<std::int64_t> total) {
  emit_runtime_event(channel, DownloadProgressEvent{download.file_name, bytes, total});
}

}  // namespace

std::filesystem::path temporary_download_path(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  if (name.size() + kTemporarySuffix.size() > kMaxNameBytes) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(name));
    // Cut on a character boundary so the name stays valid UTF-8.
    name = std::string(utf8_prefix(name, kMaxNameBytes - kTemporarySuffix.size() - 17)) + "~" + hash;
  }
  return target.parent_path() / (name + std::string(kTemporarySuffix));
}

Result<DownloadOutcome> download_file(http::Client& client, const FileDownload& download,
                                      EventChannel* channel, const CancellationToken& token) {
  if (token.stop_requested()) return fail(std::string(kCancelledText));
  std::error_code error;
  if (download.target.has_parent_path()) {
    std::filesystem::create_directories(download.target.parent_path(), error);
    if (error) return fail(error.message());
  }
  const auto temporary = temporary_download_path(download.target);

  http::Request request;
  request.url = download.url;
  request.headers = {{"Cookie", download.cookie_header},
                     {"Accept", "application/json, text/plain, */*"},
                     {"User-Agent", std::string(http::kUserAgent)}};
  auto response = client.send(request, token);
  if (token.stop_requested()) return fail(std::string(kCancelledText));
  if (!response) return fail(std::move(response.error()));
  const int status = (*response)->status();
  if (status < 200 || status > 299) return fail(http_status_text(status));
  const std::optional<std::int64_t> total = (*response)->content_length();

  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno_text());
  TemporaryFile file(temporary, fd);

  std::int64_t bytes = 0;
  auto last_report = std::chrono::steady_clock::now();
  while (true) {
    auto chunk = (*response)->next_chunk();
    if (token.stop_requested()) {
      file.keep();
      return fail(std::string(kCancelledText));
    }
    if (!chunk) return fail(std::move(chunk.error()));
    if (chunk->empty()) break;
    if (auto written = write_all(file.fd(), *chunk); !written) return fail(std::move(written.error()));
    bytes += static_cast<std::int64_t>(chunk->size());
    const auto now = std::chrono::steady_clock::now();
    if (now - last_report >= kProgressInterval) {
      report(channel, download, bytes, total);
      last_report = now;
    }
  }
  // The client already refuses a body cut short of its announced length; this keeps that true
  // whatever client is behind the interface.
  if (total && *total != bytes) {
    return fail("body ended after " + std::to_string(bytes) + " of " + std::to_string(*total) + " bytes");
  }
  // The catalog records the file as synced once it is renamed into place: its bytes must reach
  // the disk first, or a power cut could leave an empty file the catalog calls complete.
  if (::fdatasync(file.fd()) != 0) return fail(errno_text());
  if (auto closed = file.close(); !closed) return fail(std::move(closed.error()));
  report(channel, download, bytes, total);

  if (download.expected_size && *download.expected_size >= 0 && *download.expected_size != bytes) {
    return DownloadOutcome{bytes, SizeMismatch{*download.expected_size, bytes}};
  }
  if (::rename(temporary.c_str(), download.target.c_str()) != 0) return fail(errno_text());
  file.keep();
  return DownloadOutcome{bytes, std::nullopt};
}

}  // namespace qb::sync
