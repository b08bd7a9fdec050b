#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::shell::updater {

// The manifest key of this build's platform.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// {version, notes, pub_date, platforms{"linux-x86_64": {url, signature}}}, this platform's entry.
struct ReleaseManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

Result<ReleaseManifest> parse_release_manifest(std::string_view text);

}  // namespace qb::shell::updater
