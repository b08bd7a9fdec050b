#pragma once

// The typed description of the command contract: every command with its arguments, result and
// error, and every named type they use, plus the payloads of the global events. The page's typed
// client is generated from it. The commands and the types they use come from the command table
// and the types' own descriptions; only the event payloads are described here.

#include <string>
#include <vector>

#include "core/type_description.hpp"

namespace qb::shell {

struct CommandDescription {
  std::string name;
  std::string doc;
  std::vector<FieldDescription> args;
  TypeExpr result;
  bool can_fail = true;  // false: the command never fails, its result is not wrapped
  TypeExpr error;
};

struct ContractDescription {
  std::vector<CommandDescription> commands;  // in the command table's order
  std::vector<TypeDescription> types;        // every named type, ordered by name
};

const ContractDescription& command_contract();

}  // namespace qb::shell
