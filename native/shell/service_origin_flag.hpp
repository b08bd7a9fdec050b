#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"

namespace qb::shell {

// "--service-origin URL": points the marketplace commands at a fake marketplace. Only the tools
// that are never shipped take it (qbctl, the GUI tests' build of the application), and only with
// a loopback http(s) origin, so no build can be turned against another host by its arguments.
//
// Takes the flag and its URL when they come first after the program name and shifts them out of
// argv, which keeps its program name; answers nothing when the flag is absent, and the refusal
// text when the URL is missing or not a loopback origin.
Result<std::optional<std::string>> take_service_origin_flag(int& argc, char**& argv);

}  // namespace qb::shell
