/*
 * Turns the path of an asset URL into the canonical path of a regular file below a root folder, or
 * into an error code. Escapes are decoded first, then realpath resolves links and dot segments,
 * and only that result is compared with the root. The comparison therefore judges the file the
 * name really leads to, not its spelling.
 */
#include "shell/webview/asset_path.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace qb::shell::webview {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A missing digit counts as -1, like a character that is no hex digit, so "%2" at the end
    // fails without reading past the text.
    int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return fail("asset_not_allowed");
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return fail("asset_not_allowed");
    out += c;
    i += 2;
  }
  return out;
}

Result<std::string> resolve_asset_file(std::string_view url_path, std::string_view canonical_root) {
  if (canonical_root.empty() || canonical_root.front() != '/') return fail("asset_not_allowed");
  auto decoded = percent_decode(url_path);
  if (!decoded) return fail(decoded.error());
  // "/%2Fhome%2Fme%2Ffile" decodes to "//home/me/file": the path is what follows the first "/".
  std::string path = decoded->starts_with("//") ? decoded->substr(1) : *decoded;
  if (path.empty() || path.front() != '/') return fail("asset_not_allowed");

  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return fail(errno == ENOENT || errno == ENOTDIR ? "asset_not_found" : "asset_not_allowed");
  std::string_view resolved = real.get();
  std::string root(canonical_root);
  // Without its trailing slash the root must be followed by a separator: for "/a/sync", the path
  // "/a/sync-other/x" has '-' there and is refused.
  if (root != "/" && root.back() == '/') root.pop_back();
  bool inside = resolved.starts_with(root) && resolved.size() > root.size() &&
                (root == "/" || resolved[root.size()] == '/');
  if (!inside) return fail("asset_not_allowed");
  struct stat st {};
  if (::stat(real.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("asset_not_allowed");
  return std::string(resolved);
}

}  // namespace qb::shell::webview
