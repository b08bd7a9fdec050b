#include "shell/command_descriptions.hpp"

#include "core/runtime_event.hpp"
#include "shell/command_routes.hpp"
#include "shell/updater_status.hpp"

namespace qb::shell {
namespace {

// The payloads of the global events and of the run channels, where no command answers with them.
// The invalidation targets are still written by hand by the catalog, so they are described here
// by hand.
void describe_event_payloads(TypeRegistry& registry) {
  const auto text = text_type();
  describe_into<UpdaterStatus>(registry);
  describe_into<RuntimeEvent>(registry);
  for (auto& type : std::initializer_list<TypeDescription>{
           tagged_union("InvalidationTarget", "A group of page queries that changed data makes stale.",
                        "kind",
                        {{"library", {}}, {"libraryTags", {}}, {"producer", {field("producer", text)}}}),
           structure("QueryInvalidation", "Payload of the \"query-invalidation\" event.",
                     {field("targets", list_of(named_type("InvalidationTarget")))}),
       }) {
    registry.emplace(type.name, type);
  }
}

ContractDescription describe_contract() {
  ContractDescription contract;
  TypeRegistry registry;
  for (const auto& route : command_routes()) {
    contract.commands.push_back(route.description);
    route.describe_types(registry);
  }
  describe_event_payloads(registry);
  for (auto& [name, type] : registry) contract.types.push_back(std::move(type));
  return contract;
}

}  // namespace

const ContractDescription& command_contract() {
  static const ContractDescription contract = describe_contract();
  return contract;
}

}  // namespace qb::shell
