/*
 * Builds the command contract once from the route table and the global events, collecting the
 * types they use in one shared registry.
 */
#include "shell/command_descriptions.hpp"

#include "catalog/changes/query_invalidation.hpp"
#include "core/global_event.hpp"
#include "shell/command_routes.hpp"
#include "shell/updater_status.hpp"

namespace qb::shell {
namespace {

template <GlobalEventPayload T>
FieldDescription global_event(TypeRegistry& registry) {
  // Registers the payload's types as a side effect, so listing an event also brings in its types.
  describe_into<T>(registry);
  return field(std::string(Contract<T>::event), type_of<T>());
}

ContractDescription describe_contract() {
  ContractDescription contract;
  TypeRegistry registry;
  for (const auto& route : command_routes()) {
    contract.commands.push_back(route.description);
    route.describe_types(registry);
  }
  // Every event the page may listen to.
  contract.events = {global_event<catalog::QueryInvalidation>(registry),
                     global_event<UpdaterStatus>(registry)};
  // Must come after the routes and events have filled the registry, which is emptied of its
  // descriptions here.
  for (auto& [name, type] : registry) contract.types.push_back(std::move(type));
  return contract;
}

}  // namespace

const ContractDescription& command_contract() {
  static const ContractDescription contract = describe_contract();
  return contract;
}

}  // namespace qb::shell
