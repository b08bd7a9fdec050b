/*
 * Builds the place of a synced file below the sync folder from names that may hold any characters.
 * Each name is decoded to code points, cleaned, cut and encoded again, so a cut never splits a
 * character. The path builder settles the file's extension first, then cleans the three segments,
 * and last compares the joined path with the sync folder part by part. The functions keep no state
 * and leave the disk alone.
 */
#include "catalog/store/synced_file_layout.hpp"

#include <algorithm>
#include <vector>

#include "core/unicode_space.hpp"
#include "core/utf8.hpp"

namespace qb::catalog {
namespace {

bool is_forbidden(char32_t c) {
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      // Tab and line feed fall below 0x20, so they count as control characters here and not as
      // white space.
      return c < 0x20;
  }
}

std::u32string trim_white_space(std::u32string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_unicode_space(text[begin])) ++begin;
  while (end > begin && is_unicode_space(text[end - 1])) --end;
  return std::u32string(text.substr(begin, end - begin));
}

bool is_ascii_alnum(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// Path components as a path comparison sees them: repeated and trailing separators and "."
// elements inside the path carry no meaning.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  // Iterating a path with a trailing separator yields an empty last part; skipping it makes
  // "/data/library/" equal to "/data/library". A leading "." stays, so a sync folder of "." still
  // has one part to compare.
  for (const auto& part : path) {
    if (part.empty()) continue;
    if (part == "." && !parts.empty()) continue;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

std::string sanitize_path_segment(std::string_view name) {
  std::u32string replaced = decode_utf8(name);
  // Must run before white space is collapsed: " \t \n " first becomes " _ _ " and then "_ _".
  for (char32_t& c : replaced) {
    if (is_forbidden(c)) c = U'_';
  }

  std::u32string joined;
  joined.reserve(replaced.size());
  bool pending_space = false;
  for (char32_t c : replaced) {
    if (is_unicode_space(c)) {
      // A space is owed only once something has been written and is paid when another character
      // follows, which drops both leading and trailing runs.
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) joined.push_back(U' ');
    pending_space = false;
    joined.push_back(c);
  }

  if (joined.size() > kMaxSegmentChars) joined.resize(kMaxSegmentChars);
  // A name the file system cannot create is no safer than a forbidden one.
  std::size_t bytes = 0;
  // The character limit alone is not enough: 100 characters of three bytes pass it, but only 85 of
  // them fit in 255 bytes.
  std::size_t keep = 0;
  while (keep < joined.size() && bytes + utf8_length(joined[keep]) <= kMaxSegmentBytes) {
    bytes += utf8_length(joined[keep]);
    ++keep;
  }
  joined.resize(keep);

  // Dots go after the cuts, so 170 dots and an "x" are cut to 160 dots and end as "_".
  const auto first_non_dot = joined.find_first_not_of(U'.');
  if (first_non_dot == std::u32string::npos) return "_";
  return encode_utf8(std::u32string_view(joined).substr(first_non_dot));
}

std::string downloadable_file_name(std::string_view file_name) {
  const std::u32string trimmed = trim_white_space(decode_utf8(file_name));
  if (trimmed.empty()) return "download.zip";
  std::string name = encode_utf8(trimmed);

  // Searching for separators too keeps a dot in a folder part from counting: in "dir.v2/name" the
  // last hit is the slash, so ".zip" is added.
  const auto last = trimmed.find_last_of(U"./\\");
  if (last != std::u32string::npos && trimmed[last] == U'.') {
    const std::u32string_view extension = std::u32string_view(trimmed).substr(last + 1);
    if (extension.size() >= 2 && extension.size() <= 8 && std::ranges::all_of(extension, is_ascii_alnum)) {
      return name;
    }
  }
  return name + ".zip";
}

std::optional<std::filesystem::path> downloadable_local_path(const std::filesystem::path& sync_dir,
                                                             std::string_view producer, std::string_view pack,
                                                             std::string_view file_name) {
  const std::filesystem::path joined = sync_dir / sanitize_path_segment(producer) /
                                       sanitize_path_segment(pack) /
                                       sanitize_path_segment(downloadable_file_name(file_name));

  const auto base = components(sync_dir);
  const auto full = components(joined);
  // The length check also keeps std::equal from reading past the end of the shorter list.
  if (full.size() <= base.size()) return std::nullopt;
  if (!std::equal(base.begin(), base.end(), full.begin())) return std::nullopt;
  // Every segment is a plain name, so nothing after the sync folder can climb back out of it.
  for (auto it = full.begin() + static_cast<std::ptrdiff_t>(base.size()); it != full.end(); ++it) {
    if (*it == ".." || *it == "." || it->has_root_directory()) return std::nullopt;
  }
  return joined;
}

}  // namespace qb::catalog
