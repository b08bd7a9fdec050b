/*
 * Parses the settings text in one pass and records repeated keys as the parser reports them.
 */
#include "settings/config_document.hpp"

namespace qb::settings {

Result<ConfigDocument> parse_config_document(std::string_view text) {
  ConfigDocument document;
  std::set<std::string> seen;
  auto root = parse_json(text, [&](const std::string& key) {
    // A key seen three times is still listed once.
    if (!seen.insert(key).second) document.repeated_keys.insert(key);
  });
  if (!root) return fail(std::move(root.error()));
  document.root = std::move(*root);
  return document;
}

}  // namespace qb::settings
