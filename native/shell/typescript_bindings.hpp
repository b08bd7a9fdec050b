#pragma once

#include <string>

#include "shell/command_descriptions.hpp"

namespace qb::shell {

// The page's typed command client (`src/lib/bindings.ts`) rendered from the contract's
// description, already in the page's formatting so that the committed file can be compared
// byte for byte.
std::string render_typescript_bindings(const ContractDescription& contract);

}  // namespace qb::shell
