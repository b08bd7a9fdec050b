#include "settings/app_config_file.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <limits>

#include "core/contract.hpp"
#include "core/json.hpp"
#include "settings/config_document.hpp"
#include "settings/config_path.hpp"
#include "settings/config_text.hpp"
#include "settings/private_file.hpp"

namespace qb::settings {
namespace {

constexpr std::int64_t kConfigVersion = 1;

// What a stored value falls back to when it is missing or of another kind.
AppConfig defaults() {
  AppConfig config;
  config.version = 0;  // no configuration of ours without its version
  config.concurrency = 6;
  config.retries = 3;
  config.request_timeout_ms = 25000;
  config.archive_jitter_ms = 0;
  return config;
}

// The ranges a stored number must fall in; outside them it takes its default too.
struct Range {
  std::int64_t AppConfig::*member;
  std::int64_t min;
  std::int64_t max;
};
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::array<Range, 4> kRanges{{
    {&AppConfig::concurrency, 1, 23},
    {&AppConfig::retries, 0, 10},
    {&AppConfig::request_timeout_ms, 1, kMax},
    {&AppConfig::archive_jitter_ms, 0, kMax},
}};

std::optional<AppConfig> app_config_of(const Json& root) {
  auto config = read_leniently(root, defaults(), &AppConfig::version, &AppConfig::sync_dir);
  if (!config || config->version != kConfigVersion) return std::nullopt;
  const AppConfig fallback = defaults();
  for (const auto& range : kRanges) {
    auto& value = (*config).*(range.member);
    if (value < range.min || value > range.max) value = fallback.*(range.member);
  }
  return config;
}

}  // namespace

Result<std::optional<AppConfig>> parse_app_config(std::string_view text) {
  auto document = parse_config_document(text);
  if (!document) return fail(document.error());
  return app_config_of(document->root);
}

std::string format_app_config(const AppConfig& config) {
  // Json keeps object keys in a std::map, whose ordering of std::string is byte order.
  return to_document(config).dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<bool> config_exists() {
  auto path = config_file_path();
  if (!path) return fail(kCannotDetermineHomeDir);
  struct stat info {};
  return ::stat(path->c_str(), &info) == 0;
}

Result<std::optional<AppConfig>> read_app_config() {
  auto path = config_file_path();
  if (!path) return fail(kCannotDetermineHomeDir);
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) return std::nullopt;
  auto text = read_config_text(*path);
  if (!text) return fail(text.error());
  return parse_app_config(*text);
}

Status write_app_config(const AppConfig& config) {
  const std::string text = format_app_config(config);
  // A file the readers refuse would lock every folder command out until mended by hand: what
  // they would refuse is not written, and the file keeps what it held.
  if (text.size() > kMaxConfigBytes) {
    return fail("the configuration is not written: it would be larger than " +
                std::to_string(kMaxConfigBytes) + " bytes");
  }
  if (auto reread = parse_app_config(text); !reread) {
    return fail("the configuration is not written: it could not be read back: " + reread.error());
  }
  auto path = config_file_path();
  if (!path) return fail(kCannotDetermineHomeDir);
  if (auto folder = create_private_folder(path->parent_path()); !folder) return folder;
  return replace_file_atomically(*path, config_temp_path(*path), text);
}

}  // namespace qb::settings
