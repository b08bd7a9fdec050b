/*
 * Settles telemetry consent by asking two sources in a fixed order: the environment switches, then
 * the stored configuration. The stored answer passes from path to text to parsed document to a
 * comparison with the contract's names, and a break at any step ends as unanswered. The strict
 * reader does report why it failed, but the resolver drops that reason.
 */
#include "settings/telemetry_consent.hpp"

#include <cstdlib>
#include <cstring>

#include "core/contract.hpp"
#include "core/json.hpp"
#include "settings/app_config.hpp"
#include "settings/config_document.hpp"
#include "settings/config_path.hpp"
#include "settings/config_text.hpp"

namespace qb::settings {
namespace {

// False means only that this variable has no say: "0" leaves the decision to the next source and
// grants nothing.
bool forbids_tracking(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  return std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0 || std::strcmp(value, "yes") == 0;
}

}  // namespace

Result<PartialConfig> read_partial_config(std::string_view text) {
  auto document = parse_config_document(text);
  if (!document) return fail(document.error());
  const Json& root = document->root;
  const std::string key(contract::key_of(&AppConfig::telemetry_consent));
  const Json* consent = nullptr;
  if (root.is_object()) {
    // A second answer would let two readers of the file see different ones.
    if (document->repeated_keys.contains(key)) return fail("\"" + key + "\" is given twice");
    // The pointer leads into `document`, so the text is copied out before that local goes away.
    if (auto found = root.find(key); found != root.end()) consent = &*found;
  } else if (root.is_array()) {
    // The array form holds the answer as its one element.
    if (root.size() > 1) return fail("not a configuration document");
    if (!root.empty()) consent = &root[0];
  } else {
    return fail("not a configuration document");
  }
  PartialConfig partial;
  // Absent and null count as a successful read without an answer, unlike the failures around them.
  if (consent == nullptr || consent->is_null()) return partial;
  if (!consent->is_string()) return fail("\"" + key + "\" is neither text nor null");
  partial.telemetry_consent = consent->get<std::string>();
  return partial;
}

ResolvedConsent resolve_telemetry_consent() {
  if (forbids_tracking("DO_NOT_TRACK") || forbids_tracking("DNT")) return ResolvedConsent::denied;
  auto path = config_file_path();
  if (!path) return ResolvedConsent::unanswered;
  auto text = read_config_text(*path);
  if (!text) return ResolvedConsent::unanswered;
  auto partial = read_partial_config(*text);
  if (!partial || !partial->telemetry_consent) return ResolvedConsent::unanswered;
  if (*partial->telemetry_consent == contract::name_of(TelemetryConsent::granted))
    return ResolvedConsent::granted;
  if (*partial->telemetry_consent == contract::name_of(TelemetryConsent::denied))
    return ResolvedConsent::denied;
  return ResolvedConsent::unanswered;
}

ResolvedConsent process_telemetry_consent() {
  // The language runs this initialiser once, even when several threads make the first call
  // together.
  static const ResolvedConsent consent = resolve_telemetry_consent();
  return consent;
}

}  // namespace qb::settings
