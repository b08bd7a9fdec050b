#pragma once

// One file's transfer from the marketplace into the sync folder: streamed into a temporary file
// beside the target and renamed into place only once the transfer is complete, so a target only
// ever holds an earlier file or a whole new one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/cancellation.hpp"
#include "core/events.hpp"
#include "core/failure.hpp"
#include "http/http_client.hpp"

namespace qb::sync {

// Most often a file's byte count is reported while it streams in.
inline constexpr std::chrono::milliseconds kProgressInterval{250};

// Whether a file name is one that `download_file` gives its temporary files (a name ending in
// ".tmp"): folder scans leave them alone.
bool is_temporary_download_name(std::string_view name);

// The name of one temporary file of a target: its full name, a dot, `tag` and ".tmp", so two
// targets of one folder never share one and each attempt has its own. A name too long for that
// keeps its front and a hash of the whole name.
std::filesystem::path temporary_download_path(const std::filesystem::path& target, std::string_view tag);

// Removes the temporary files an earlier run left beside these targets (a run killed in the
// middle of a transfer). Only for a caller that holds the sync folder's lock and has started no
// download of these targets: every such file is then known to be nobody's.
void remove_stale_temporaries(const std::vector<std::filesystem::path>& targets);

struct FileDownload {
  std::string file_name;  // for the progress events
  std::string url;
  std::filesystem::path target;
  std::string cookie_header;  // "PHPSESSID=…"
  // When known and not negative, a body of another length is never put in place.
  std::optional<std::int64_t> expected_size;
};

// A transfer that completed with a body of another length than planned. The catalog's size may
// be stale; the body that arrived whole is the file the marketplace serves now.
struct SizeMismatch {
  std::int64_t expected = 0;
  std::int64_t actual = 0;
};

struct DownloadOutcome {
  std::int64_t bytes = 0;
  std::optional<SizeMismatch> mismatch;  // set: put in place all the same, with `bytes` bytes
};

// Downloads one file. Fails as `cancelled` as soon as the token is cancelled; otherwise as a
// pipeline error with the file system's or the HTTP client's text, or "HTTP {} {}" for a refused
// request. A body cut short (short of its Content-Length, or a chunked body without its end) is
// a failure, never a complete file.
// The temporary file is made new for each attempt (never opened through a link, never one that
// another writer holds) and is gone after every failure.
Outcome<DownloadOutcome> download_file(http::Client& client, const FileDownload& download,
                                       EventChannel* channel, const CancellationToken& token);

}  // namespace qb::sync
