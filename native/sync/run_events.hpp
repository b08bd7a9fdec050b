#pragma once

#include "core/events.hpp"
#include "sync/runtime_event.hpp"

namespace qb::sync {

// Sends one event over the run's channel as its compact JSON text. Never fails the run: an event
// the page can no longer receive is dropped with a warn log line, and later events are tried as
// usual.
void emit_runtime_event(EventChannel* channel, const RuntimeEvent& event);

}  // namespace qb::sync
