/*
 * Parses version strings strictly and orders them by semantic-versioning precedence.
 * `parse_semver` cuts off the build part, then the pre-release, and reads what is left as three
 * numbers; anything malformed gives `nullopt`. `compare_semver` relies on the parser having
 * rejected leading zeros.
 */
#include "shell/updater/semver.hpp"

#include <algorithm>
#include <charconv>

namespace qb::shell::updater {
namespace {

// False for empty text, so an empty part never passes as a number.
bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number(std::string_view text) {
  // No leading zeros, as the versioning rules say.
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value beyond 64 bits, such as 18446744073709551616, sets `ec` and is rejected, not wrapped.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool valid_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Keeps empty parts, so "1..2" gives "1", "" and "2" and the callers can reject it. The views
// point into `text`.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // The build part goes first because it may contain a dash: in "1.0.0+a-b" there is no
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.')) {
      if (!valid_identifier(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  SemVer version;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // "rc.1" and "0" pass, "01" does not, and "01a" does because it is not numeric.
      if (!valid_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0'))
        return std::nullopt;
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
  }
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    const bool x_numeric = is_digits(x), y_numeric = is_digits(y);
    if (x_numeric && y_numeric) {
      // Without leading zeros the longer number is the larger, so "9" ranks below "10" and no
      // length can overflow.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (x != y) return x < y ? -1 : 1;
    } else if (x_numeric != y_numeric) {
      return x_numeric ? -1 : 1;  // numeric identifiers rank lower
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // All shared identifiers are equal here, so the longer list wins: "alpha" ranks below "alpha.1".
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace qb::shell::updater
