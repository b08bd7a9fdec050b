#include "sync/file_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <system_error>

#include "core/temporary_file.hpp"
#include "core/utf8.hpp"
#include "sync/http_status_text.hpp"
#include "sync/request_failure.hpp"
#include "sync/run_events.hpp"

namespace qb::sync {
namespace {

// The longest file name Linux file systems take.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kTemporarySuffix = ".tmp";

// Eight lowercase hex digits.
constexpr std::size_t kTagLength = 8;

// Whether `name` is a temporary name that `temporary_download_path` gives a file whose name
// starts with `stem` ("{stem}{tag}.tmp").
bool is_temporary_of(std::string_view name, std::string_view stem) {
  if (name.size() != stem.size() + kTagLength + kTemporarySuffix.size()) return false;
  if (!name.starts_with(stem) || !name.ends_with(kTemporarySuffix)) return false;
  for (char c : name.substr(stem.size(), kTagLength)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void report(EventChannel* channel, const FileDownload& download, std::int64_t bytes,
            std::optional<std::int64_t> total) {
  emit_runtime_event(channel, DownloadProgressEvent{download.file_name, bytes, total});
}

// Whether the body comes in chunks, whose last one marks its end.
bool is_chunked(const http::Response& response) {
  for (auto value : response.header_values("Transfer-Encoding")) {
    std::string lower(value);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("chunked") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool is_temporary_download_name(std::string_view name) { return name.ends_with(kTemporarySuffix); }

std::filesystem::path temporary_download_path(const std::filesystem::path& target, std::string_view tag) {
  std::string name = target.filename().string();
  const std::size_t tail = 1 + tag.size() + kTemporarySuffix.size();
  if (name.size() + tail > kMaxNameBytes) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(name));
    // Cut on a character boundary so the name stays valid UTF-8.
    name = std::string(utf8_prefix(name, kMaxNameBytes - tail - 17)) + "~" + hash;
  }
  name += '.';
  name += tag;
  name += kTemporarySuffix;
  return target.parent_path() / name;
}

void remove_stale_temporaries(const std::vector<std::filesystem::path>& targets) {
  // One look at each folder: a folder of thousands of small files is read once, not per file.
  std::map<std::filesystem::path, std::set<std::string>> stems;
  const std::string blank(kTagLength, '0');
  for (const auto& target : targets) {
    std::string stem = temporary_download_path(target, blank).filename().string();
    stem.resize(stem.size() - kTagLength - kTemporarySuffix.size());
    stems[target.parent_path()].insert(std::move(stem));
  }
  for (const auto& [folder, names] : stems) {
    std::error_code error;
    std::vector<std::filesystem::path> stale;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (!is_temporary_download_name(name) || name.size() < kTagLength + kTemporarySuffix.size()) continue;
      // The stem is the name without its tag and suffix.
      const auto found = names.find(name.substr(0, name.size() - kTagLength - kTemporarySuffix.size()));
      if (found != names.end() && is_temporary_of(name, *found)) stale.push_back(it->path());
    }
    for (const auto& path : stale) ::unlink(path.c_str());
  }
}

Outcome<DownloadOutcome> download_file(http::Client& client, const FileDownload& download,
                                       EventChannel* channel, const CancellationToken& token) {
  if (token.stop_requested()) return cancelled();
  std::error_code error;
  if (download.target.has_parent_path()) {
    std::filesystem::create_directories(download.target.parent_path(), error);
    if (error) return pipeline_failure(error.message());
  }

  http::Request request;
  request.url = download.url;
  request.headers = {{"Cookie", download.cookie_header},
                     {"Accept", "application/json, text/plain, */*"},
                     {"User-Agent", std::string(http::kUserAgent)}};
  auto response = client.send(request, token);
  if (!response) return request_failure(std::move(response.error()));
  // Answered, but cancelled since: the answer no longer matters.
  if (token.stop_requested()) return cancelled();
  const int status = (*response)->status();
  if (status < 200 || status > 299) return pipeline_failure(http_status_text(status));
  const std::optional<std::int64_t> total = (*response)->content_length();

  // Its own new file, so no other writer's bytes are truncated and nothing is written through a
  // link planted under the name.
  auto created = TemporaryFile::create(AT_FDCWD, kTagLength, [&](std::string_view tag) {
    return temporary_download_path(download.target, tag).string();
  });
  if (!created) return pipeline_failure(std::move(created.error()));
  TemporaryFile& file = *created;

  std::int64_t bytes = 0;
  auto last_report = std::chrono::steady_clock::now();
  while (true) {
    auto chunk = (*response)->next_chunk();
    if (!chunk) return request_failure(std::move(chunk.error()));
    // A cancelled file is not kept in part: its name is its own, so no later attempt could take
    // up what it holds, and it goes.
    if (token.stop_requested()) return cancelled();
    if (chunk->empty()) break;
    if (auto written = file.write_all(*chunk); !written) return pipeline_failure(std::move(written.error()));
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
    return pipeline_failure("body ended after " + std::to_string(bytes) + " of " + std::to_string(*total) +
                            " bytes");
  }
  // The catalog records the file as synced once it is renamed into place: its bytes must reach
  // the disk first, or a power cut could leave an empty file the catalog calls complete.
  if (auto synced = file.sync(); !synced) return pipeline_failure(std::move(synced.error()));
  if (auto closed = file.close(); !closed) return pipeline_failure(std::move(closed.error()));
  report(channel, download, bytes, total);

  // A body with a length or a chunked end is known to have arrived whole (the client refuses
  // one cut short), so another size than planned means the catalog's size is stale: the user
  // gets the file the marketplace serves now. A body that only the connection's close ended may
  // have been cut, and is trusted only at the planned size.
  std::optional<SizeMismatch> mismatch;
  if (download.expected_size && *download.expected_size >= 0 && *download.expected_size != bytes) {
    if (!total && !is_chunked(**response)) {
      return pipeline_failure("size_mismatch expected=" + std::to_string(*download.expected_size) +
                              " actual=" + std::to_string(bytes));
    }
    mismatch = SizeMismatch{*download.expected_size, bytes};
  }
  if (auto committed = file.commit(download.target.string()); !committed) {
    return pipeline_failure(std::move(committed.error()));
  }
  return DownloadOutcome{bytes, mismatch};
}

}  // namespace qb::sync
