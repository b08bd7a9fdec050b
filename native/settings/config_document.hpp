#pragma once

#include <set>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::settings {

// The configuration file's text, parsed the one way all its readers share: the settings, the
// sync-folder check and the telemetry consent each read their part from it.
struct ConfigDocument {
  Json root;
  // Keys the top-level object holds more than once; `root` keeps the last value of each.
  std::set<std::string> repeated_keys;
};

// Fails with the JSON parser's message on anything but one well-formed JSON document.
Result<ConfigDocument> parse_config_document(std::string_view text);

}  // namespace qb::settings
