#pragma once

// The typed description of the command contract: every command with its arguments, result and
// error, every global event with its payload, and every named type they use. The page's typed
// client is generated from it. Everything comes from the command table, the list of global events
// and the types' own descriptions.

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
  std::vector<FieldDescription> events;      // each global event's name and payload
  std::vector<TypeDescription> types;        // every named type, ordered by name
};

const ContractDescription& command_contract();

}  // namespace qb::shell
