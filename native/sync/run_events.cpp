/*
 * Hands an event's JSON to the channel and turns a null channel or a failed send into a warn line,
 * so callers need no check.
 */
#include "sync/run_events.hpp"

#include "core/contract.hpp"
#include "core/log.hpp"

namespace qb::sync {

void emit_runtime_event(EventChannel* channel, const RuntimeEvent& event) {
  if (!channel) {
    log::warn("sync", "[event] failed to send event to frontend channel: no channel");
    return;
  }
  if (auto sent = channel->send(write_result(event)); !sent) {
    log::warn("sync", "[event] failed to send event to frontend channel: " + sent.error());
  }
}

}  // namespace qb::sync
