#pragma once

// What may never leave the machine in a report: passwords, e-mail addresses, cookies, tokens,
// authorisation headers, form bodies and the credential store's own texts.

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace qb::shell::telemetry {

// The text with every secret it visibly carries replaced by "[redacted]".
std::string scrub_text(std::string_view text);

// Drops the values of members whose names say they hold a secret and scrubs every text inside.
void scrub_json(Json& value);

}  // namespace qb::shell::telemetry
