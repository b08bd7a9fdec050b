#include "shell/command_descriptions.hpp"

#include "shell/command_routes.hpp"
#include "shell/updater_status.hpp"

namespace qb::shell {
namespace {

// The payloads of the global events and of the run channels, where no command answers with them.
// The code that sends them builds its JSON by hand for now, so they are described here by hand.
void describe_event_payloads(TypeRegistry& registry) {
  const auto text = text_type();
  const auto integer = integer_type();
  describe_into<UpdaterStatus>(registry);
  for (auto& type : std::initializer_list<TypeDescription>{
           text_enum("IndexWriteStatus", "State of the library index write.", {"written"}),
           tagged_union("InvalidationTarget", "A group of page queries that changed data makes stale.",
                        "kind",
                        {{"library", {}}, {"libraryTags", {}}, {"producer", {field("producer", text)}}}),
           text_enum("LoginPhase", "Step of the sign-in.", {"readingCredentials", "loggingIn"}),
           text_enum("PipelinePhase", "Phase of a run.",
                     {"authenticating", "checking_index", "downloading", "scanning"}),
           structure("QueryInvalidation", "Payload of the \"query-invalidation\" event.",
                     {field("targets", list_of(named_type("InvalidationTarget")))}),
           tagged_union(
               std::string(kRunEventType), "A progress report of a run, sent over the run's channel.", "kind",
               {{"runStarted", {field("runId", text)}},
                {"phaseChanged", {field("phase", named_type("PipelinePhase"))}},
                {"scanProgress", {field("current", integer), field("total", integer)}},
                {"indexStatus", {field("status", named_type("IndexWriteStatus")), field("detail", text)}},
                {"syncProgress",
                 {field("completed", integer), field("failed", integer), field("total", integer)}},
                {"downloadSummary",
                 {field("completed", integer), field("failed", integer), field("total", integer),
                  field("durationMs", integer)}},
                {"syncComplete",
                 {field("failedCount", integer), field("totalDownloaded", integer),
                  field("durationMs", integer)}},
                {"loginStatus", {field("status", named_type("LoginPhase"))}},
                {"indexStale", {field("localCount", integer), field("remoteCount", integer)}},
                {"downloadProgress",
                 {field("fileName", text), field("bytesDownloaded", integer),
                  field("totalBytes", nullable(integer))}}}),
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
