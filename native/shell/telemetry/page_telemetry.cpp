#include "shell/telemetry/page_telemetry.hpp"

namespace qb::shell::telemetry {
namespace {

constexpr std::size_t kMaxEventName = 100;
constexpr std::size_t kMaxProps = 32;

const Json* member(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

Status accept_page_breadcrumb(CrashReportClient& client, const Json& args) {
  const Json* breadcrumb = member(args, "breadcrumb");
  if (!breadcrumb || !breadcrumb->is_object()) return fail("crash-report: breadcrumb must be an object");
  client.add_breadcrumb(*breadcrumb);
  return {};
}

Status accept_page_envelope(CrashReportClient& client, const Json& args) {
  const Json* envelope = member(args, "envelope");
  if (!envelope || !envelope->is_object()) return fail("crash-report: envelope must be an object");
  client.capture_page_event(*envelope);
  return {};
}

Status accept_page_usage_event(AnalyticsClient& client, const Json& args) {
  const Json* name = member(args, "event");
  if (!name || !name->is_string() || name->get_ref<const std::string&>().empty() ||
      name->get_ref<const std::string&>().size() > kMaxEventName) {
    return fail("analytics: event must be a short text");
  }
  Json props = Json::object();
  if (const Json* given = member(args, "props"); given && !given->is_null()) {
    if (!given->is_object() || given->size() > kMaxProps) return fail("analytics: props must be an object");
    for (const auto& [key, value] : given->items()) {
      if (!value.is_string() && !value.is_number())
        return fail("analytics: props hold texts and numbers only");
    }
    props = *given;
  }
  client.track(name->get_ref<const std::string&>(), std::move(props));
  return {};
}

}  // namespace qb::shell::telemetry
