#include "settings/sync_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/contract.hpp"
#include "core/unicode_space.hpp"
#include "settings/app_config.hpp"
#include "settings/config_document.hpp"
#include "settings/config_path.hpp"
#include "settings/config_text.hpp"

namespace qb::settings {
namespace {

// A path the system would read differently from us (cut at a NUL byte) or resolve against the
// working folder is never looked at.
bool is_usable_path(std::string_view path) {
  return path.find('\0') == std::string_view::npos && !trim_unicode_space(path).empty() &&
         path.front() == '/';
}

std::optional<std::string> configured_sync_dir() {
  auto path = config_file_path();
  if (!path) return std::nullopt;
  auto text = read_config_text(*path);
  if (!text) return std::nullopt;
  auto document = parse_config_document(*text);
  if (!document) return std::nullopt;
  // Only the folder matters here: a configuration of another version still names it.
  auto config = read_leniently(document->root, AppConfig{}, &AppConfig::sync_dir);
  if (!config) return std::nullopt;
  return config->sync_dir;
}

// Whether the catalog could live in the folder: its `.qb/` folder made if missing, and a file
// created, written and removed inside it. Read-only mounts, folders of another user and full
// disks fail here instead of at the first catalog write.
bool can_hold_catalog(const std::string& folder) {
  const std::string catalog_folder = folder + "/.qb";
  bool made = false;
  if (::mkdir(catalog_folder.c_str(), 0755) == 0) {
    made = true;
  } else if (errno != EEXIST) {
    return false;
  }
  std::string probe = catalog_folder + "/.write-probe-XXXXXX";
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  bool writable = fd >= 0;
  if (writable) {
    writable = ::write(fd, "q", 1) == 1;
    ::close(fd);
    ::unlink(probe.c_str());
  }
  if (made) ::rmdir(catalog_folder.c_str());
  return writable;
}

}  // namespace

std::optional<std::string> canonical_path(std::string_view path) {
  if (!is_usable_path(path)) return std::nullopt;
  const std::string terminated(path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(terminated.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

Result<std::string> authorized_sync_dir(std::string_view sync_dir) {
  auto configured = configured_sync_dir();
  if (!configured) return fail(kUnauthorizedSyncDir);
  auto configured_canonical = canonical_path(*configured);
  if (!configured_canonical) return fail(kUnauthorizedSyncDir);
  auto requested_canonical = canonical_path(sync_dir);
  if (!requested_canonical || *requested_canonical != *configured_canonical)
    return fail(kUnauthorizedSyncDir);
  return *requested_canonical;
}

bool authorize_sync_dir(std::string_view sync_dir) { return authorized_sync_dir(sync_dir).has_value(); }

StartupValidation validate_sync_dir(std::string_view sync_dir) {
  using Reason = StartupValidationReason;
  if (trim_unicode_space(sync_dir).empty()) return sync_dir_refused(Reason::missing_sync_dir);
  if (!is_usable_path(sync_dir)) return sync_dir_refused(Reason::sync_dir_missing);
  const std::string path(sync_dir);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return sync_dir_refused(Reason::sync_dir_missing);
  if (!S_ISDIR(info.st_mode)) return sync_dir_refused(Reason::sync_dir_not_directory);
  DIR* listing = ::opendir(path.c_str());
  if (listing == nullptr) return sync_dir_refused(Reason::sync_dir_unreadable);
  ::closedir(listing);
  if (!can_hold_catalog(path)) return sync_dir_refused(Reason::sync_dir_unwritable);
  return sync_dir_ready();
}

StartupValidation startup_validate(std::string_view sync_dir) {
  auto validation = validate_sync_dir(sync_dir);
  if (!validation.ready) return validation;
  if (!authorize_sync_dir(sync_dir)) return sync_dir_refused(StartupValidationReason::sync_dir_mismatch);
  return sync_dir_ready();
}

}  // namespace qb::settings
