#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::shell::updater {

// MAJOR.MINOR.PATCH with an optional pre-release and build part; a leading "v" is accepted, as
// release manifests often write one.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
};

std::optional<SemVer> parse_semver(std::string_view text);

// Semantic-versioning precedence: negative, zero or positive; build metadata never counts.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace qb::shell::updater
