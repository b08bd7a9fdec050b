#pragma once

// One file's transfer from the marketplace into the sync folder: streamed into a temporary file
// beside the target and renamed into place only once it is complete and has the planned size, so
// a target only ever holds an earlier file or a whole new one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/cancellation.hpp"
#include "core/events.hpp"
#include "core/result.hpp"
#include "http/http_client.hpp"

namespace qb::sync {

// Most often a file's byte count is reported while it streams in.
inline constexpr std::chrono::milliseconds kProgressInterval{250};

// The error text of a transfer whose run was cancelled.
inline constexpr std::string_view kCancelledText = "cancelled";

// The temporary file of a target: its full name with ".tmp" added, so two targets of one folder
// never share one. A name too long for that keeps its front and a hash of the whole name.
std::filesystem::path temporary_download_path(const std::filesystem::path& target);

struct FileDownload {
  std::string file_name;  // for the progress events
  std::string url;
  std::filesystem::path target;
  std::string cookie_header;  // "PHPSESSID=…"
  // When known and not negative, a body of another length is never put in place.
  std::optional<std::int64_t> expected_size;
};

// A transfer that completed with a body of another length than planned.
struct SizeMismatch {
  std::int64_t expected = 0;
  std::int64_t actual = 0;
};

struct DownloadOutcome {
  std::int64_t bytes = 0;
  std::optional<SizeMismatch> mismatch;  // set: the target was left as it was
};

// Downloads one file. Fails with the file system's or the HTTP client's text, "HTTP {} {}" for a
// refused request, or "cancelled" as soon as the token is cancelled (the temporary file then
// stays as far as it was written). A body cut short is a failure, never a complete file.
Result<DownloadOutcome> download_file(http::Client& client, const FileDownload& download,
                                      EventChannel* channel, const CancellationToken& token);

}  // namespace qb::sync
