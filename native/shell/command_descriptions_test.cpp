#include "shell/command_descriptions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "shell/command_routes.hpp"
#include "shell/dispatcher.hpp"
#include "shell/testing/test_app_state.hpp"
#include "testing/command_calls.hpp"

namespace qb::shell {
namespace {

void collect_names(const TypeExpr& type, std::set<std::string>& names) {
  if (type.kind == TypeExpr::Kind::named || type.kind == TypeExpr::Kind::channel) names.insert(type.name);
  for (const auto& inner : type.inner) collect_names(inner, names);
}

// A JSON value the page may send for `type`, built from the description alone: every member of a
// structure given, the first name of an enumeration.
Json sample_of(const TypeExpr& type, const std::map<std::string, const TypeDescription*>& named) {
  switch (type.kind) {
    case TypeExpr::Kind::text:
      return "";
    case TypeExpr::Kind::integer:
      return 0;
    case TypeExpr::Kind::number:
      return 0.5;
    case TypeExpr::Kind::boolean:
      return false;
    case TypeExpr::Kind::list:
      return Json::array();
    case TypeExpr::Kind::channel:
      return "channel";
    case TypeExpr::Kind::named: {
      const TypeDescription& description = *named.at(type.name);
      if (description.form == TypeDescription::Form::text_enum) return description.variants.at(0).tag;
      Json object = Json::object();
      for (const auto& f : description.fields) object[f.name] = sample_of(f.type, named);
      return object;
    }
    default:
      return nullptr;
  }
}

// The page's client is generated from the descriptions: an argument it sends under another name,
// in another order or of a form the dispatcher does not read would fail every call. For every
// command, the dispatcher must read what the description promises, in order: given the values of
// the arguments before a required one, it is that one the answer says is missing. No body runs.
TEST(CommandContract, TheDispatcherReadsEveryCommandsArgumentsAsDescribed) {
  const auto& contract = command_contract();
  std::map<std::string, const TypeDescription*> named;
  for (const auto& type : contract.types) named[type.name] = &type;
  ASSERT_EQ(contract.commands.size(), command_routes().size());

  struct NoChannel : EventChannel {
    Status send(std::string) override { return {}; }
  };
  Runtime runtime(2);
  auto state = testing::make_test_app_state(runtime);
  Dispatcher dispatcher(state);
  std::set<std::string> names;
  for (const auto& command : contract.commands) {
    SCOPED_TRACE(command.name);
    EXPECT_TRUE(names.insert(command.name).second) << "named twice";
    Json args = Json::object();
    for (const auto& arg : command.args) {
      SCOPED_TRACE(arg.name);
      ASSERT_FALSE(arg.name.empty());
      ASSERT_FALSE(args.contains(arg.name)) << "argument named twice";
      if (arg.type.kind != TypeExpr::Kind::nullable) {
        CommandCall call;
        call.command = command.name;
        call.args = args;
        call.open_channel = [](const Json&) { return std::make_shared<NoChannel>(); };
        const CommandAnswer answer = qb::testing::call_and_wait(dispatcher, std::move(call));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.json, quote("invalid args `" + arg.name + "` for command `" + command.name +
                                     "`: command " + command.name + " missing required key " + arg.name));
      }
      args[arg.name] = sample_of(arg.type, named);
    }
  }
}

TEST(CommandContract, EveryNamedTypeIsDescribedOnceAndUsedOrAnEventPayload) {
  const auto& contract = command_contract();
  std::set<std::string> described;
  for (const auto& type : contract.types) EXPECT_TRUE(described.insert(type.name).second) << type.name;

  std::set<std::string> used;
  for (const auto& event : contract.events) collect_names(event.type, used);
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
