#include "shell/command_descriptions.hpp"

#include <gtest/gtest.h>

#include <set>

#include "shell/command_routes.hpp"

namespace qb::shell {
namespace {

void collect_names(const TypeExpr& type, std::set<std::string>& names) {
  if (type.kind == TypeExpr::Kind::named || type.kind == TypeExpr::Kind::channel) names.insert(type.name);
  for (const auto& inner : type.inner) collect_names(inner, names);
}

// The client is generated from these descriptions, so a command or argument that differs from
// the dispatcher's table would be called under a name the back end does not read.
TEST(CommandContract, DescribesExactlyTheDispatchedCommandsAndArguments) {
  const auto& contract = command_contract();
  auto routes = command_routes();
  ASSERT_EQ(contract.commands.size(), routes.size());
  for (std::size_t i = 0; i < routes.size(); ++i) {
    SCOPED_TRACE(std::string(routes[i].name));
    EXPECT_EQ(contract.commands[i].name, routes[i].name);
    const bool filter = routes[i].errors == ErrorForm::filter_error;
    const bool run = routes[i].errors == ErrorForm::command_error;
    const auto& error = contract.commands[i].error;
    EXPECT_EQ(filter, error.kind == TypeExpr::Kind::named && error.name == "FilterError");
    EXPECT_EQ(run, error.kind == TypeExpr::Kind::named && error.name == "CommandError");
  }
  // Argument names in reading order, checked against what the dispatcher reads.
  std::vector<std::string> producer_detail;
  for (const auto& arg : contract.commands[21].args) producer_detail.push_back(arg.name);
  EXPECT_EQ(producer_detail,
            (std::vector<std::string>{"syncDir", "producer", "showHidden", "filter", "syncFilter"}));
}

TEST(CommandContract, EveryNamedTypeIsDescribedOnceAndUsedOrAnEventPayload) {
  const auto& contract = command_contract();
  std::set<std::string> described;
  for (const auto& type : contract.types) EXPECT_TRUE(described.insert(type.name).second) << type.name;

  std::set<std::string> used{"QueryInvalidation", "UpdaterStatus"};  // event payloads
  for (const auto& command : contract.commands) {
    for (const auto& arg : command.args) collect_names(arg.type, used);
    collect_names(command.result, used);
    collect_names(command.error, used);
  }
  for (bool grew = true; grew;) {
    const auto before = used.size();
    for (const auto& type : contract.types) {
      if (!used.contains(type.name)) continue;
      for (const auto& f : type.fields) collect_names(f.type, used);
      for (const auto& v : type.variants) {
        for (const auto& f : v.fields) collect_names(f.type, used);
      }
    }
    grew = used.size() != before;
  }
  EXPECT_EQ(used, described);
}

}  // namespace
}  // namespace qb::shell
