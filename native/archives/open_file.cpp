/*
 * Decides whether a path may be handed to the opener. The path is resolved first, and the folder,
 * type and name checks then work on the result, so links and ".." cannot disguise the target.
 */
#include "archives/open_file.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace qb::archives {
namespace {

constexpr const char* kUnauthorizedPath = "unauthorized_path";

std::optional<std::string> real_path(const std::string& path) {
  // A zero byte would end the C string early, and a shorter path than the one given would be
  // resolved.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string real(resolved);
  std::free(resolved);
  return real;
}

bool lies_inside(const std::string& real, const std::string& folder) {
  if (real == folder) return true;
  const bool prefix = real.size() > folder.size() && real.compare(0, folder.size(), folder) == 0;
  // The separator check keeps "/sync2/a" out of "/sync", though the text matches. A folder that
  // ends in "/" already, such as the root, needs no further one.
  return prefix && (folder.back() == '/' || real[folder.size()] == '/');
}

bool ends_with_desktop(const std::string& name) {
  constexpr std::string_view kSuffix = ".desktop";
  if (name.size() < kSuffix.size()) return false;
  for (std::size_t i = 0; i < kSuffix.size(); ++i) {
    char c = name[name.size() - kSuffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
}

}  // namespace

Status open_file(const std::string& path, const std::optional<std::filesystem::path>& sync_folder,
                 FileOpener& opener) {
  if (!sync_folder) return fail(kUnauthorizedPath);
  auto real = real_path(path);
  if (!real || !lies_inside(*real, sync_folder->string())) return fail(kUnauthorizedPath);
  struct stat info {};
  if (::stat(real->c_str(), &info) != 0) return fail(kUnauthorizedPath);
  if (S_ISREG(info.st_mode)) {
    // A launcher or a program from the internet would run instead of being shown.
    const bool executable = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    // Both spellings are tested, because a link may carry the suffix when its target does not, or
    // the other way round.
    if (executable || ends_with_desktop(*real) || ends_with_desktop(path)) return fail(kUnauthorizedPath);
  } else if (!S_ISDIR(info.st_mode)) {
    return fail(kUnauthorizedPath);
  }
  // The resolved path is opened, so what was checked is what opens.
  if (auto opened = opener.open(*real); !opened) return fail("open_file: " + opened.error());
  return {};
}

}  // namespace qb::archives
