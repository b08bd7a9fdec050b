/*
 * Connects the page's script with the native command handlers. A posted message is checked for its
 * origin, parsed and routed to the plugins or the command handler. Replies, channel messages and
 * events all go into one outbox, from any thread, and its wake schedules an idle callback that
 * hands the batch to the page's receive function. Each reply and channel message carries the page
 * generation of its call, so that one meant for an earlier load is dropped when the outbox is
 * drained.
 */
#include "shell/webview/page_bridge.hpp"

#include <atomic>
#include <string>

#include "core/error_texts.hpp"
#include "core/log.hpp"
#include "shell/webview/gobject_handle.hpp"
#include "shell/webview/navigation_policy.hpp"
#include "shell/webview/webview_log.hpp"

namespace qb::shell::webview {
namespace {

// Delivers one batch of records; the payloads are passed as arguments, never spliced into the
// script text.
constexpr char kDeliverScript[] = "if (window.__quillbox) window.__quillbox.receive(records);";

// Answers a call once, whichever thread answers and however often.
class OnceResponder {
 public:
  OnceResponder(std::shared_ptr<Outbox> outbox, std::uint64_t page, std::uint64_t id)
      : outbox_(std::move(outbox)), page_(page), id_(id) {}
  void answer(CommandAnswer answer) {
    // The exchange is atomic, so when two threads answer at once exactly one sees false and goes
    // on.
    if (answered_.exchange(true)) {
      log::warn(kWebviewLog, "[bridge] a call was answered twice; the second answer is dropped");
      return;
    }
    outbox_->push({page_, reply_head(id_, answer.ok), std::move(answer.json)});
  }

 private:
  std::shared_ptr<Outbox> outbox_;
  std::uint64_t page_;
  std::uint64_t id_;
  std::atomic<bool> answered_{false};
};

class OutboxChannel : public EventChannel {
 public:
  OutboxChannel(std::shared_ptr<Outbox> outbox, std::uint64_t page, std::uint64_t id)
      : outbox_(std::move(outbox)), page_(page), id_(id) {}
  Status send(std::string payload_json) override {
    outbox_->push({page_, channel_head(id_), std::move(payload_json)});
    return {};
  }

 private:
  std::shared_ptr<Outbox> outbox_;
  std::uint64_t page_;
  std::uint64_t id_;
};

class OutboxEmitter : public EventEmitter {
 public:
  explicit OutboxEmitter(std::shared_ptr<Outbox> outbox) : outbox_(std::move(outbox)) {}
  void emit(std::string_view event, std::string payload_json) override {
    // Events answer no call, so they are marked for any page and survive a reload.
    outbox_->push({kAnyPage, event_head(event), std::move(payload_json)});
  }

 private:
  std::shared_ptr<Outbox> outbox_;
};

// The copies of a Responder share one OnceResponder, and with it the answered flag, so a second
// answer is caught whichever copy gives it.
Responder once(std::shared_ptr<Outbox> outbox, std::uint64_t page, std::uint64_t id) {
  auto responder = std::make_shared<OnceResponder>(std::move(outbox), page, id);
  return [responder](CommandAnswer answer) { responder->answer(std::move(answer)); };
}

}  // namespace

std::shared_ptr<PageBridge> PageBridge::create(Routes routes) {
  std::shared_ptr<PageBridge> bridge(new PageBridge(std::move(routes)));
  // The bridge owns the outbox, whose wake function refers back to the bridge; a strong pointer
  // there would form a cycle and neither would be freed.
  std::weak_ptr<PageBridge> weak = bridge;
  bridge->outbox_ = std::make_shared<Outbox>([weak] {
    // GLib carries only a raw pointer, so the weak pointer travels on the heap. The destroy notify
    // deletes it, also when the source is removed before it ran.
    auto* target = new std::weak_ptr<PageBridge>(weak);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          if (auto self = static_cast<std::weak_ptr<PageBridge>*>(data)->lock()) self->deliver();
          return G_SOURCE_REMOVE;
        },
        target, [](gpointer data) { delete static_cast<std::weak_ptr<PageBridge>*>(data); });
  });
  bridge->emitter_ = std::make_shared<OutboxEmitter>(bridge->outbox_);
  return bridge;
}

void PageBridge::attach(WebKitWebView* view) {
  view_ = view;
  g_signal_connect(webkit_web_view_get_user_content_manager(view), "script-message-received::quillbox",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     if (!jsc_value_is_string(value)) return;
                     // The whole text with its length: as a C string it would end at a NUL
                     // byte, and a call with trailing bytes would pass for a valid one.
                     GBytesHandle bytes(jsc_value_to_string_as_bytes(value));
                     // GLib may return null data for zero bytes, hence the fallback to an empty
                     // string below.
                     gsize size = 0;
                     const auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
                     static_cast<PageBridge*>(data)->receive(std::string_view(text ? text : "", size));
                   }),
                   this);
}

void PageBridge::deliver() {
  // Draining comes before the view check because it also clears the wake flag; without a view the
  // records are dropped, but later pushes still wake.
  auto records = outbox_->drain(page_generation_);
  if (records.empty() || !view_) return;
  GVariantBuilder batch;
  // The page receives an object keyed by position: two records arrive as "0" and "1", each with a
  // head and a body.
  g_variant_builder_init(&batch, G_VARIANT_TYPE("a{sv}"));
  for (std::size_t i = 0; i < records.size(); ++i) {
    GVariantBuilder record;
    g_variant_builder_init(&record, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&record, "{sv}", "head", g_variant_new_string(records[i].head.c_str()));
    g_variant_builder_add(&record, "{sv}", "body", g_variant_new_string(records[i].body.c_str()));
    g_variant_builder_add(&batch, "{sv}", std::to_string(i).c_str(), g_variant_builder_end(&record));
  }
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "records", g_variant_builder_end(&batch));
  webkit_web_view_call_async_javascript_function(view_, kDeliverScript, -1, g_variant_builder_end(&args),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

void PageBridge::reject_call(std::uint64_t id, std::string json) {
  // A call that failed to parse has no responder yet, so its rejection is queued directly.
  outbox_->push({page_generation_, reply_head(id, false), std::move(json)});
}

void PageBridge::receive(std::string_view text) {
  // The address is checked for each message, as the view may have moved to another page since the
  // last one.
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  if (!uri || !is_app_page(uri)) {
    log::warn(kWebviewLog, "[bridge] a message from a page outside the app was dropped");
    return;
  }
  std::optional<std::uint64_t> bad_id;
  auto call = parse_page_call(text, &bad_id);
  if (!call) {
    log::warn(kWebviewLog, "[bridge] " + call.error());
    // Without a readable id there is no call to answer, so the fault is only logged.
    if (bad_id) reject_call(*bad_id, quote(call.error()));
    return;
  }
  // The generation is fixed now: if a call arrives in generation 1 and a new page is committed,
  // its answer still says 1 and drain(2) drops it.
  auto respond = once(outbox_, page_generation_, call->id);
  if (call->command.starts_with("plugin:")) {
    if (routes_.plugin_calls) {
      routes_.plugin_calls(*call, respond);
    } else {
      respond(CommandAnswer::reject(command_not_found(call->command)));
    }
    return;
  }
  if (!routes_.commands) {
    respond(CommandAnswer::reject(command_not_found(call->command)));
    return;
  }
  CommandCall command;
  // Copied rather than moved, because the not-found answer below still needs the name.
  command.command = call->command;
  command.args = std::move(call->args);
  command.repeated_keys = std::move(call->repeated_keys);
  // The handler gets a copy of the responder. Should it answer and then throw or return false, the
  // answer sent from here is the second one and is dropped.
  command.reply = respond;
  // Holds the outbox and the generation by value, so channels can be opened and used without
  // touching the bridge.
  command.open_channel = [out = outbox_,
                          page = page_generation_](const Json& value) -> std::shared_ptr<EventChannel> {
    auto id = parse_channel_ref(value);
    // A value that is no channel reference gives null, which the handler has to check.
    if (!id) return nullptr;
    return std::make_shared<OutboxChannel>(out, page, *id);
  };
  try {
    if (!routes_.commands(std::move(command)))
      respond(CommandAnswer::reject(command_not_found(call->command)));
  } catch (const std::exception& e) {
    // An exception becomes a rejection here, so it does not pass through the C signal code that
    // called receive.
    respond(CommandAnswer::reject(quote(internal_error_text(e.what()))));
  } catch (...) {
    respond(CommandAnswer::reject(quote(internal_error_text("unknown failure"))));
  }
}

}  // namespace qb::shell::webview
