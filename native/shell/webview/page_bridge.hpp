#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/command_call.hpp"
#include "core/events.hpp"
#include "shell/webview/bridge_protocol.hpp"
#include "shell/webview/outbox.hpp"
#include "shell/webview/shell_plugin.hpp"

namespace qb::shell::webview {

// Takes a page call; false when it names no command it knows.
using CommandHandler = std::function<bool(CommandCall)>;

// The page's side of the native world: takes the calls the page of one web view posts, hands
// them to the command handler or the plugins, and brings answers, channel messages and events
// back to that page through one FIFO, on the main thread.
class PageBridge : public std::enable_shared_from_this<PageBridge> {
 public:
  struct Routes {
    CommandHandler commands;
    // "plugin:…" calls; answered through the responder in every case.
    std::function<void(const PageCall&, Responder)> plugin_calls;
  };

  static std::shared_ptr<PageBridge> create(Routes routes);

  // The view whose page talks to the native side: its message handler delivers here and the
  // records go to it. The bridge must outlive the view.
  void attach(WebKitWebView* view);
  // A new page was committed in the view: answers meant for the old one are dropped.
  void page_committed() { ++page_generation_; }

  std::shared_ptr<EventEmitter> events() const { return emitter_; }

 private:
  explicit PageBridge(Routes routes) : routes_(std::move(routes)) {}
  void receive(std::string_view text);
  void reject_call(std::uint64_t id, std::string json);
  void deliver();

  Routes routes_;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<Outbox> outbox_;
  std::shared_ptr<EventEmitter> emitter_;
  // Counts committed loads of the page; answers to calls of an earlier page are dropped instead
  // of reaching the reloaded one.
  std::uint64_t page_generation_ = 1;
};

}  // namespace qb::shell::webview
