#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::settings {

// The consent the process works with. Only `granted` turns telemetry on; `unanswered` (no
// environment switch, no usable answer stored) behaves like `denied`.
enum class ResolvedConsent { granted, denied, unanswered };

// The one field of the configuration that the consent check reads; absent and null are alike.
struct PartialConfig {
  std::optional<std::string> telemetry_consent;
};

// Strict reading of the configuration text for its "telemetryConsent" alone. Every other value
// must be well-formed JSON but is not looked at. Fails on anything but an object (or the array
// form with at most one element), on a second "telemetryConsent", on a value that is neither text
// nor null, and on anything but white space after the document.
Result<PartialConfig> read_partial_config(std::string_view text);

// DO_NOT_TRACK or DNT equal to "1", "true" or "yes" deny; otherwise the stored answer decides,
// and every failure to find one leaves the consent unanswered. Reads the environment and the file
// on every call; the process uses `process_telemetry_consent`.
ResolvedConsent resolve_telemetry_consent();

// The consent resolved on first use, then kept for the life of the process, so that a later
// change of the file or the environment takes effect at the next launch only.
ResolvedConsent process_telemetry_consent();

}  // namespace qb::settings
